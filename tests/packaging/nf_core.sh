#!/usr/bin/env bash
# The nf-core module (packaging/nf-core/modules/nf-core/tavenor/main.nf) without Nextflow,
# which cannot be installed here: its script: and stub: blocks are taken out of main.nf,
# their Groovy strings interpolated as Nextflow would (task.cpus, the staged inputs, prefix,
# args), and run with bash -ue in a task folder holding inputs of the shape of the pipeline's
# test data: seeds with no header, one a line, and a network of two columns with no header,
# comma-separated. Checks that every output: path pattern matches, that versions.yml names the
# program's version, that the module's files are those of a direct run on the same data in
# Tavenor's own format, and that the nodes file is the genes of the modules holding a seed.
#   usage: tests/packaging/nf_core.sh SOURCE_DIR TAVENOR
set -euo pipefail
root=$(cd -- "$1" && pwd)
binary=$(realpath -- "$2")
module=$root/packaging/nf-core/modules/nf-core/tavenor/main.nf
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavenor-nf-core.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "nf_core: FAILED: $*" >&2; exit 1; }
mkdir -p "$scratch/bin" "$scratch/data"
ln -s "$binary" "$scratch/bin/tavenor"
export PATH=$scratch/bin:$PATH

# The pipeline's shapes, made from the repository's example.
tail -n +2 "$root/examples/gene_list.tsv" | cut -f1 >"$scratch/data/seeds.txt"
tail -n +2 "$root/examples/network.tsv" | cut -f1,2 | tr '\t' ',' >"$scratch/data/network.csv"

# main.nf's block (script or stub) as the shell text Nextflow would run, then its output
# patterns, for meta.id "test" on 2 cpus.
render() {
  /usr/bin/python3 - "$module" "$1" <<'PY'
import re, sys, textwrap
text = open(sys.argv[1]).read()
which = sys.argv[2]
body = text.split("\n    " + which + ":\n", 1)[1]
if which == "script":
    body = body.split("\n    stub:\n", 1)[0]
defaults = dict(re.findall(r"^\s*(?:def )?(\w+) = task\.ext\.\w+ \?: (?:'([^']*)'|\"[^\"]*\")", body, re.M))
values = {"task.cpus": "2", "task.process": "TAVENOR", "network": "network.csv", "seeds": "seeds.txt",
          "prefix": "test", "meta.id": "test", "args": defaults.get("args", "")}
def interpolate(s):
    out, i = [], 0
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s) and s[i + 1] in "\\$":
            out.append(s[i + 1]); i += 2
        elif c == "$" and s.startswith("${", i):
            end = s.index("}", i)
            name = s[i + 2:end]
            if name not in values:
                sys.exit("main.nf uses ${%s}, which this test does not know" % name)
            out.append(values[name]); i = end + 1
        elif c == "$" and re.match(r"[A-Za-z_]", s[i + 1:i + 2]):
            name = re.match(r"[A-Za-z_][\w.]*", s[i + 1:]).group(0)
            if name not in values:
                sys.exit("main.nf uses $%s, which this test does not know" % name)
            out.append(values[name]); i += 1 + len(name)
        else:
            out.append(c); i += 1
    return "".join(out)
if which == "output":
    block = text.split("\n    output:\n", 1)[1].split("\n    when:\n", 1)[0]
    for pattern in re.findall(r'path\("([^"]+)"\)', block):
        print(interpolate(pattern))
else:
    shell = body.split('"""', 2)[1]
    print(textwrap.dedent(interpolate(shell)).strip("\n"))
PY
}

run_block() {
  local which=$1 task=$scratch/task-$1
  mkdir -p "$task"
  # Nextflow stages each input as a link in the task folder.
  ln -s "$scratch/data/seeds.txt" "$scratch/data/network.csv" "$task/"
  render "$which" >"$scratch/$which.sh" || fail "main.nf's $which: block could not be read"
  (cd "$task" && bash -ue "$scratch/$which.sh" >"$scratch/$which.out" 2>&1) ||
    { cat "$scratch/$which.sh" "$scratch/$which.out" >&2; fail "main.nf's $which: block ended with status $?"; }
  render output >"$scratch/patterns.txt" || fail "main.nf's output: block could not be read"
  while read -r pattern; do
    matches=$(cd "$task" && compgen -G "$pattern" || true)
    [ -n "$matches" ] || fail "$which: nothing in the task folder matches the output path(\"$pattern\")"
  done <"$scratch/patterns.txt"
  grep -qx '"TAVENOR":' "$task/versions.yml" || fail "$which: versions.yml does not name the process"
  grep -qx "    tavenor: $("$binary" --version | sed 's/^Tavenor //')" "$task/versions.yml" ||
    fail "$which: versions.yml does not hold the program's version: $(cat "$task/versions.yml")"
}

run_block script
task=$scratch/task-script
# The same run on the same data in Tavenor's own format (a header; the weight 1 that a
# headerless file's missing weight is).
mkdir -p "$scratch/direct"
{ printf 'GeneA\tGeneB\tScore\n'; tr ',' '\t' <"$scratch/data/network.csv" | sed 's/$/\t1/'; } >"$scratch/direct/network.tsv"
{ printf 'Gene\tFC\n'; sed 's/$/\t1/' "$scratch/data/seeds.txt"; } >"$scratch/direct/seeds.tsv"
(cd "$scratch/direct" && "$binary" -D -G -C --network network.tsv --gene_list seeds.tsv -j test -s 30 >/dev/null) ||
  fail "the direct run"
for f in "$scratch/direct"/test_genes_* "$scratch/direct"/test_modules_* "$scratch/direct"/test_clusters_*; do
  cmp -s "$f" "$task/test/$(basename "$f")" || fail "the module's $(basename "$f") differs from a direct run's"
done
# The nodes: every gene of a module that holds a seed, and only those.
awk -F '\t' 'FNR == 1 { next } NR == FNR { if ($3 == 1) s[$2] = 1; next } ($2 in s) { print $1 }' \
  "$task"/test/test_genes_*.txt "$task"/test/test_genes_*.txt | sort >"$scratch/want-nodes.txt"
sort "$task/test.tavenor.txt" | cmp -s - "$scratch/want-nodes.txt" || fail "test.tavenor.txt is not the seeded modules' genes"
[ -s "$scratch/want-nodes.txt" ] || fail "the example's module has no node"
grep -qxFf "$scratch/data/seeds.txt" "$task/test.tavenor.txt" || fail "test.tavenor.txt holds no seed"

run_block stub
echo "nf_core: ok ($(wc -l <"$task/test.tavenor.txt") nodes)"
