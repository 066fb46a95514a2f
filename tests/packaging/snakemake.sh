#!/usr/bin/env bash
# The Snakemake wrapper (packaging/snakemake/) run for real with Debian's snakemake: its test
# Snakefile on the repository's example, with the built tavenor first on PATH. Each rule's
# folder must hold the files a direct run writes, byte for byte, and its log the console; a
# second snakemake finds nothing to do.
#   usage: tests/packaging/snakemake.sh SOURCE_DIR TAVENOR
# Exits 77 (skipped) where snakemake is not installed.
set -euo pipefail
root=$(cd -- "$1" && pwd)
binary=$(realpath -- "$2")
command -v snakemake >/dev/null || { echo "snakemake is not installed (scripts/install-deps.sh test)"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavenor-snakemake.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "snakemake: FAILED: $*" >&2; exit 1; }

mkdir -p "$scratch/bin" "$scratch/work"
ln -s "$binary" "$scratch/bin/tavenor"
export PATH=$scratch/bin:$PATH
snakefile=$root/packaging/snakemake/test/Snakefile
(cd "$scratch/work" && snakemake --cores 2 --snakefile "$snakefile" --directory . >"$scratch/snakemake.log" 2>&1) ||
  { tail -n 40 "$scratch/snakemake.log" >&2; fail "snakemake on the test Snakefile"; }

# The same runs straight from the program.
examples=$root/packaging/snakemake/test/../../../examples  # as the Snakefile names them, for the console
direct() {
  local job=$1
  shift
  mkdir -p "$scratch/direct/$job"
  (cd "$scratch/direct/$job" && "$binary" "$@" --network "$examples/network.tsv" --gene_list "$examples/gene_list.tsv" \
    -j "$job" >console.txt 2>&1) || fail "tavenor $* on the example"
}
direct example -D -G -C -s 30 --permutations 100 --gene_sets "$examples/gene_sets.gmt"
direct auto -D -G -P 1 -C -n auto -s 30 --permutations 100
for job in example auto; do
  produced=$scratch/work/results/$job
  [ -d "$produced" ] || fail "the $job rule made no folder results/$job"
  (cd "$scratch/direct/$job" && ls | grep -v '^console.txt$') >"$scratch/want.txt"
  (cd "$produced" && ls) >"$scratch/got.txt"
  diff "$scratch/want.txt" "$scratch/got.txt" >&2 || fail "results/$job holds other files than a direct run writes"
  while read -r f; do
    cmp -s "$scratch/direct/$job/$f" "$produced/$f" || fail "results/$job/$f differs from a direct run's"
  done <"$scratch/want.txt"
  # The log is the console, with the files named in their folder.
  sed "s#results/$job/##g" "$scratch/work/logs/$job.log" | cmp -s - "$scratch/direct/$job/console.txt" ||
    fail "logs/$job.log is not the run's console"
done
(cd "$scratch/work" && snakemake --cores 2 --snakefile "$snakefile" --directory . -n >"$scratch/again.log" 2>&1) ||
  fail "snakemake's second look"
grep -q "Nothing to be done" "$scratch/again.log" || { cat "$scratch/again.log" >&2; fail "a second snakemake would run again"; }
echo "snakemake: ok"
