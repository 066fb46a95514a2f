#!/usr/bin/python3
"""The options of tavenor from their one table, docs/options.toml.

  scripts/options.py --write
      writes what is made from the table: docs/reference/options.md, docs/tavenor.1 (from
      docs/tavenor.1.in) and the short list in README.md between its options markers.
  scripts/options.py --check [--program build/tavenor]
      fails, naming the option, when a file made from the table is not what the table makes
      now (run --write), or when the table, the parser (src/run/command_line.cpp) and, given
      the program, its help text and its answers disagree on an option.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import tomllib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "docs", "options.toml")
PAGE = os.path.join(ROOT, "docs", "reference", "options.md")
MAN_TEMPLATE = os.path.join(ROOT, "docs", "tavenor.1.in")
MAN = os.path.join(ROOT, "docs", "tavenor.1")
README = os.path.join(ROOT, "README.md")
PARSER = os.path.join(ROOT, "src", "run", "command_line.cpp")
README_BEGIN = "<!-- options: made by scripts/options.py from docs/options.toml -->"
README_END = "<!-- /options -->"
GENERATED = "<!-- Made by scripts/options.py from docs/options.toml: edit the table, then run it with --write. -->"
HELP_COLUMN = 55


def load(path=TABLE):
    with open(path, "rb") as f:
        table = tomllib.load(f)
    groups = table["groups"]["order"]
    for option in table["option"]:
        if option["group"] not in groups:
            raise SystemExit(f"{path}: {option['names']} has the group {option['group']!r}, not one of {groups}")
    return table


def display(option):
    return ", ".join(f"`{name}`" for name in option["names"])


def slug(text):
    """The anchor MyST gives a heading (myst_heading_anchors)."""
    return re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")


def anchor(option):
    return slug(", ".join(option["names"]))


def cell(text):
    return " ".join(text.split()).replace("|", "\\|")


# --- docs/reference/options.md ------------------------------------------------------------------


def reference_page(table):
    out = [GENERATED, "", "# Options", "", table["page"]["intro"].strip(), "",
           "## Which steps can be combined", "", table["page"]["combined"].strip(), ""]
    for group in table["groups"]["order"]:
        options = [o for o in table["option"] if o["group"] == group]
        # The accepted values are under each option's heading: four columns fit a page.
        out += [f"## {group}", "", "| Option | Value | Default | What it does |", "|---|---|---|---|"]
        for o in options:
            out.append(f"| [{display(o)}](#{anchor(o)}) | {cell(o.get('value', ''))} | {cell(o.get('default', ''))} "
                       f"| {cell(o['summary'])} |")
        out.append("")
        for o in options:
            out += [f"### {display(o)}", "", o["summary"]]
            if "text" in o:
                out += ["", o["text"].strip()]
            facts = []
            if "value" in o:
                facts.append(f"Value: {o['value']}.")
            if "default" in o:
                facts.append(f"Default: {o['default']}.")
            if "accepted" in o:
                facts.append(f"Accepted: {o['accepted']}.")
            facts.append("In the help text." if "help" in o else "Not in the help text.")
            out += ["", " ".join(facts), ""]
    return "\n".join(out).rstrip() + "\n"


# --- docs/tavenor.1 ---------------------------------------------------------------------------------


def roff_text(text):
    """MyST markdown of the table as roff: `code` in bold, *x* in italics, links as their text."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.replace("\\", "\\e")
    parts = re.split(r"(`[^`]*`)", text)
    out = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) > 1:
            out.append("\\fB" + part[1:-1].replace("-", "\\-") + "\\fR")
        else:
            part = re.sub(r"\*([^*]+)\*", r"\\fI\1\\fR", part)
            out.append(part.replace("-", "\\-"))
    lines = []
    for line in "".join(out).split("\n"):
        line = line.strip()
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return lines


def roff_paragraphs(text, between=".IP"):
    """Paragraphs of an option's entry (.IP keeps them under it), or of a section (.PP)."""
    out = []
    for k, paragraph in enumerate(p for p in re.split(r"\n\s*\n", text.strip()) if p.strip()):
        if k:
            out.append(between)
        out += roff_text(" ".join(paragraph.split()))
    return out


def man_options(table):
    out = [".SH OPTIONS"] + roff_paragraphs(table["page"]["intro"], ".PP") + [".PP"]
    out += roff_paragraphs(table["page"]["combined"], ".PP")
    for group in table["groups"]["order"]:
        out.append(f".SS {group}")
        for o in (o for o in table["option"] if o["group"] == group):
            names = [name.replace("-", "\\-") for name in o["names"]]
            head = ".BR " + ' ", " '.join(names) if len(names) > 1 else ".B " + names[0]
            if "value" in o:
                value = o["value"].replace("-", "\\-")
                head = (head if len(names) > 1 else ".BR " + names[0]) + f' " \\fI{value}\\fR"'
            out += [".TP", head]
            text = o["summary"]
            if "text" in o:
                text += "\n\n" + o["text"].strip()
            facts = []
            if "accepted" in o:
                facts.append(f"Accepted: {o['accepted']}.")
            if "default" in o:
                facts.append(f"Default: {o['default']}.")
            if facts:
                text += "\n\n" + " ".join(facts)
            out += roff_paragraphs(text)
    return "\n".join(out)


def man_page(table):
    with open(MAN_TEMPLATE, encoding="utf-8") as f:
        template = f.read()
    if template.count("@OPTIONS@") != 1:
        raise SystemExit(f"{MAN_TEMPLATE} must hold @OPTIONS@ once")
    return template.replace("@OPTIONS@", man_options(table))


# --- README.md's short list -------------------------------------------------------------------------


def readme_list(table):
    out = [README_BEGIN, "", "| Option | Value | Default | What it does |", "|---|---|---|---|"]
    for o in table["option"]:
        if o.get("readme"):
            out.append(f"| {display(o)} | {cell(o.get('value', ''))} | {cell(o.get('default', ''))} | {cell(o['summary'])} |")
    return "\n".join(out + ["", README_END])


def readme_with_list(table, readme):
    begin, end = readme.find(README_BEGIN), readme.find(README_END)
    if begin < 0 or end < begin:
        raise SystemExit(f"{README} lacks the markers {README_BEGIN} ... {README_END}")
    return readme[:begin] + readme_list(table) + readme[end + len(README_END):]


def made(table):
    with open(README, encoding="utf-8") as f:
        readme = f.read()
    return {PAGE: reference_page(table), MAN: man_page(table), README: readme_with_list(table, readme)}


# --- the parser and the program ------------------------------------------------------------------


def parser_names(path=PARSER):
    """Every spelling the parser compares an argument with."""
    with open(path, encoding="utf-8") as f:
        source = f.read()
    names = set()
    for pair in re.findall(r'\bis\("(-[^"]*)",\s*"(-[^"]*)"\)', source):
        names.update(pair)
    names.update(re.findall(r'\barg == "(-[^"]*)"', source))
    return names


def help_options(program):
    """{name: type column} of the help text's option lines."""
    text = subprocess.run([program, "-h"], capture_output=True, text=True, check=True).stdout
    found = {}
    for line in text.split("\n"):
        if not line.startswith("-"):
            continue
        names = line[:HELP_COLUMN].strip()
        kind = line[HELP_COLUMN:2 * HELP_COLUMN].strip()
        for name in names.split(", "):
            found[name] = kind
    return found


def answer(program, arguments):
    with tempfile.TemporaryDirectory(prefix="tavenor-options-") as folder:
        run = subprocess.run([program] + arguments, capture_output=True, text=True, cwd=folder, timeout=60)
    return run.returncode, run.stdout + run.stderr


def check_program(table, program):
    problems = []
    helped = help_options(program)
    in_table = {}
    for o in table["option"]:
        for name in o["names"]:
            in_table[name] = o
    for name, kind in helped.items():
        if name not in in_table:
            problems.append(f"the help text lists {name}, which the table lacks")
        elif "help" not in in_table[name]:
            problems.append(f"the help text lists {name}, which the table says it does not")
        elif in_table[name]["help"] != kind:
            problems.append(f"the help text gives {name} the type {kind!r}, the table {in_table[name]['help']!r}")
    for name, o in in_table.items():
        if "help" in o and name not in helped:
            problems.append(f"the table says the help text lists {name}; it does not")
    # The program's own answers: a switch takes no value, an option with a value asks for one.
    for name, o in in_table.items():
        if name in ("-h", "--help", "--version"):
            status, said = answer(program, [name])
            if status != 0 or said == "":
                problems.append(f"{name} did not print and stop with status 0")
            continue
        if "value" in o:
            status, said = answer(program, ["--network", "n", "--gene_list", "g", name])
            # Some of these messages have no line end: the help text's first line follows.
            if not re.search(r"(Lack value of|Invalid value of) " + re.escape(name) + r"(\n|Tavenor )", said):
                problems.append(f"{name} as the last argument did not ask for its value: {said.splitlines()[:1]}")
        else:
            status, said = answer(program, [name, "--not_an_option"])
            if "Invalid option: --not_an_option!" not in said:
                problems.append(f"{name} took the next argument as its value: {said.splitlines()[:1]}")
        if f"Invalid option: {name}!" in said:
            problems.append(f"the program refuses {name}")
    return problems


def check(table, program):
    problems = []
    for path, text in made(table).items():
        with open(path, encoding="utf-8") as f:
            if f.read() != text:
                problems.append(f"{os.path.relpath(path, ROOT)} is not what docs/options.toml makes: run scripts/options.py --write")
    names = {name for o in table["option"] for name in o["names"]}
    parsed = parser_names()
    for name in sorted(parsed - names):
        problems.append(f"the parser accepts {name}, which docs/options.toml lacks")
    for name in sorted(names - parsed):
        problems.append(f"docs/options.toml has {name}, which the parser does not accept")
    if program:
        problems += check_program(table, program)
    return problems


def main():
    arguments = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    mode = arguments.add_mutually_exclusive_group(required=True)
    mode.add_argument("--write", action="store_true")
    mode.add_argument("--check", action="store_true")
    arguments.add_argument("--program", help="the built tavenor, for the help text and its answers")
    arguments.add_argument("--table", default=TABLE)
    given = arguments.parse_args()
    table = load(given.table)
    if given.write:
        for path, text in made(table).items():
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return 0
    problems = check(table, given.program and os.path.abspath(given.program))
    for problem in problems:
        print(f"options: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
