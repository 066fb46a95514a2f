#!/usr/bin/python3
"""Runs the commands of a page of the manual as a reader would type them, and checks their output.

  usage: scripts/run-page-commands.py docs/tutorial/own-data.md

The page's ```sh blocks run in order in one bash (so `cd`, `export` and variables carry from
one block to the next), from the repository's top folder, with -e and -o pipefail: a failing
command fails the page. A ```text block right after a ```sh block is that block's output and
must match it line for line. A ```text block whose lines begin with "$ " shows commands with
their output: each such command runs too (at that point of the session), and the lines after
it, up to the next "$ ", must be its output.
Exits 1, naming the block and the first line that differs, when a command fails or prints
something else than the page says.
"""

import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def blocks(text):
    """(kind, first line number, body) of every fenced block, in order."""
    found = []
    for match in re.finditer(r"^( *)```(\w*)\n(.*?)^\1```\s*$", text, re.M | re.S):
        indent = len(match.group(1))
        body = "\n".join(line[indent:] for line in match.group(3).rstrip("\n").split("\n"))
        found.append((match.group(2), text[:match.start()].count("\n") + 1, body, match.start(), match.end()))
    return found


def steps(text):
    """(command, expected output or None, where) in the order a reader meets them."""
    out = []
    found = blocks(text)
    for k, (kind, line, body, start, end) in enumerate(found):
        if kind == "sh":
            expected = None
            if k + 1 < len(found) and found[k + 1][0] == "text" and not found[k + 1][2].startswith("$ "):
                if text[end:found[k + 1][3]].strip() == "":
                    expected = found[k + 1][2]
            out.append((body, expected, f"line {line}", True))
        elif kind == "text" and body.startswith("$ "):
            command, output = None, []
            for row in body.split("\n") + ["$ "]:
                if row.startswith("$ "):
                    if command is not None:
                        out.append((command, "\n".join(output), f"line {line}: $ {command}", False))
                    command, output = row[2:], []
                else:
                    output.append(row)
    return out


def main(page):
    with open(page, encoding="utf-8") as f:
        text = f.read()
    todo = steps(text)
    if not todo:
        print(f"run-page-commands: {page} has no commands", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory(prefix="tavenor-page-") as scratch:
        script = ["set -eu"]
        for n, (command, _, _, strict) in enumerate(todo):
            # A shown command (`zcat ... | head`) may end its pipe early; a block's may not.
            script.append("set -o pipefail" if strict else "set +o pipefail")
            script.append(f"{{\n{command}\n}} > {scratch}/{n}.out 2>&1 || {{ echo {n} > {scratch}/failed; exit 1; }}")
        with open(os.path.join(scratch, "page.sh"), "w") as f:
            f.write("\n".join(script) + "\n")
        run = subprocess.run(["bash", os.path.join(scratch, "page.sh")], cwd=ROOT)
        problems = []
        for n, (command, expected, where, _) in enumerate(todo):
            path = os.path.join(scratch, f"{n}.out")
            if not os.path.exists(path):
                break
            with open(path, encoding="utf-8", errors="replace") as f:
                said = f.read().rstrip("\n")
            if os.path.exists(os.path.join(scratch, "failed")) and open(os.path.join(scratch, "failed")).read().strip() == str(n):
                problems.append(f"{page}, {where}: the command failed:\n{command}\n--- it printed:\n{said}")
                break
            if expected is not None and said != expected.rstrip("\n"):
                got, want = said.split("\n"), expected.rstrip("\n").split("\n")
                first = next((k for k in range(max(len(got), len(want)))
                              if k >= len(got) or k >= len(want) or got[k] != want[k]), 0)
                problems.append(f"{page}, {where}: output line {first + 1} differs:\n"
                                f"  page:    {want[first] if first < len(want) else '(nothing)'}\n"
                                f"  printed: {got[first] if first < len(got) else '(nothing)'}")
        if run.returncode != 0 and not problems:
            problems.append(f"{page}: the commands ended with status {run.returncode}")
    for problem in problems:
        print(f"run-page-commands: {problem}", file=sys.stderr)
    print(f"run-page-commands: {page}: {len(todo)} commands, {'FAILED' if problems else 'all as the page says'}")
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
