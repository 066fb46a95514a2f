#!/usr/bin/env bash
# Runs the commands README.md and the manual's tutorials give a user (all but `make test`, which
# CI runs on its own) and checks each one did what the page says:
#   make run                           the example, into a new out/example-* folder
#   make docs                          the manual, built with warnings as errors, links checked
#   tools/tavenor-plot neighborhood / modules / report / cytoscape
#                                      docs/tutorial/example.md's pictures, report and export there
#   ../../build/tavenor -C -n 0.05 -s 40 ...    the example tutorial's second clustering, reusing
#                                               the kernel and importance files of the first
#   docs/tutorial/own-data.md          every command of the tutorial, in order, its outputs as
#                                      the page shows them (scripts/run-page-commands.py); the
#                                      README's recommended run and report command are its own
#   docs/howto/many-gene-lists.md, docs/howto/choosing-the-size.md
#                                      likewise, in the tutorial's folder after it
#   the Python example                 docs/reference/python.md's, run from the repository; its
#                                      module files must equal those of tavenor -D -G -C -s 30
#   the R example                      the R package built and installed (docs/howto/
#                                      build-and-install.md, "The R package") into a scratch
#                                      library, then docs/reference/r.md's example; likewise
#   build/tavenor -h                   the help text
#   man docs/tavenor.1                 the manual page
#   scripts/test-package.sh --install  the Debian package: built, installed, used, removed
#                                      (not root: built and checked, not installed)
#
#   usage: scripts/check-readme-commands.sh
# Exits non-zero, naming the command, at the first failure. Each step prints its time.
set -euo pipefail

root=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

fail() {
  echo "check-readme-commands: FAILED: $*" >&2
  exit 1
}
started=$SECONDS
step_start=$SECONDS
step() {
  echo
  echo "== check-readme-commands: $*"
  step_start=$SECONDS
}
done_step() { echo "-- ok ($((SECONDS - step_start)) s)"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavenor-readme.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
# Files older than this were not made by this run.
touch "$scratch/before-run"
sleep 1

# --- make run --------------------------------------------------------------------------------
step "make run"
make run || fail "make run ended with status $?"
out=$(find out -mindepth 1 -maxdepth 1 -type d -name 'example-*' -newer "$scratch/before-run" \
  -printf '%T@ %p\n' | sort -n | tail -n 1 | cut -d' ' -f2-)
[ -n "$out" ] || fail "make run made no new out/example-* folder"
echo "result folder: $out"
for f in example_gene_importance_0.5.txt example_diffusion_kernel_0.01.txt example_neighborhood.txt \
  example_modules_30_0.3.txt example_clusters_30_0.3.txt example_genes_30_0.3.txt \
  example_seed_genes_not_in_network.txt example_significance_30_0.3.txt example_significance_scan_30.txt \
  example_gene_sets_30_0.3.txt example_gene_table_30_0.3.tsv example_run.json console.txt \
  example_report.html example_cytoscape.graphml \
  example_cytoscape_nodes.tsv example_cytoscape_edges.tsv example_module_17_neighbours.png; do
  [ -s "$out/$f" ] || fail "make run did not write $out/$f"
done
# A workflow reads the files' names from the run record, not from the console.
/usr/bin/python3 -c 'import json, os, sys
record = json.load(open(sys.argv[1]))
missing = [f["path"] for f in record["files"] if not os.path.isfile(os.path.join(os.path.dirname(sys.argv[1]), f["path"]))]
sys.exit(f"not on disk: {missing}" if missing else 0)' "$out/example_run.json" ||
  fail "$out/example_run.json names files that are not there"
grep -q 'gene modules in total' "$out/console.txt" || fail "$out/console.txt does not report the modules"
done_step

# --- make docs -----------------------------------------------------------------------------------
step "make docs"
make docs || fail "make docs ended with status $?"
[ -s build/docs/html/index.html ] || fail "make docs wrote no build/docs/html/index.html"
done_step

# --- the walk-through's pictures ---------------------------------------------------------------
step "tools/tavenor-plot (docs/tutorial/example.md, section Pictures) in $out"
touch "$scratch/before-plot"
sleep 1
(
  cd "$out"
  "$root/tools/tavenor-plot" neighborhood example_neighborhood.txt --size 30 --mark 0.3 -o example_neighborhood
  "$root/tools/tavenor-plot" modules example_modules_30_0.3.txt example_genes_30_0.3.txt \
    --importance example_gene_importance_0.5.txt \
    --significance example_significance_30_0.3.txt -o example_modules_30_0.3
  "$root/tools/tavenor-plot" report --network ../../examples/network.tsv \
    --gene_list ../../examples/gene_list.tsv --job example -o example_report.html
  "$root/tools/tavenor-plot" cytoscape --network ../../examples/network.tsv \
    --gene_list ../../examples/gene_list.tsv --job example -o example_cytoscape
  "$root/tools/tavenor-plot" neighbours --network ../../examples/network.tsv \
    --gene_list ../../examples/gene_list.tsv --job example --module 17 -o example_module_17_neighbours
) || fail "tools/tavenor-plot failed in $out"
for f in example_neighborhood.png example_neighborhood.svg example_modules_30_0.3.png \
  example_modules_30_0.3.svg example_report.html example_cytoscape.graphml example_module_17_neighbours.png; do
  [ -n "$(find "$out/$f" -newer "$scratch/before-plot" -size +0 2>/dev/null)" ] ||
    fail "tools/tavenor-plot did not write $out/$f"
done
done_step

# --- the walk-through's second clustering --------------------------------------------------------
step "clustering again with -n 0.05 -s 40, reusing the kernel and importance files"
(
  cd "$out"
  ../../build/tavenor -C -n 0.05 -s 40 -j example \
    --network ../../examples/network.tsv --gene_list ../../examples/gene_list.tsv \
    --diffusion_kernel example_diffusion_kernel_0.01.txt \
    --gene_importance example_gene_importance_0.5.txt
) >"$scratch/recluster.txt" 2>&1 || {
  cat "$scratch/recluster.txt" >&2
  fail "the second clustering in $out failed"
}
cat "$scratch/recluster.txt"
for f in example_modules_40_0.05.txt example_clusters_40_0.05.txt example_genes_40_0.05.txt; do
  [ -s "$out/$f" ] || fail "the second clustering did not write $out/$f"
done
grep -q 'gene modules in total' "$scratch/recluster.txt" ||
  fail "the second clustering did not report its modules"
done_step

# --- the tutorial on a STRING network and a DESeq2 table -------------------------------------------
step "docs/tutorial/own-data.md, every command"
# The README's recommended run and its report command are the tutorial's, so running the
# tutorial runs them on files shaped like a user's.
for block in "tavenor -D -G -P 4 -C -n auto" "tavenor-plot report"; do
  readme=$(awk -v b="$block" 'index($0, b) == 1 { on = 1 } on { print } on && !/\\$/ { exit }' README.md)
  [ -n "$readme" ] || fail "README.md has no command beginning with '$block'"
  python3 -c 'import sys; sys.exit(sys.argv[1] not in open(sys.argv[2]).read())' "$readme" docs/tutorial/own-data.md ||
    fail "README.md's command '$block ...' is not the one docs/tutorial/own-data.md runs"
done
rm -rf out/tutorial
scripts/run-page-commands.py docs/tutorial/own-data.md || fail "docs/tutorial/own-data.md's commands"
[ -s out/tutorial/myrun_report.html ] || fail "the tutorial wrote no out/tutorial/myrun_report.html"
done_step

# The how-to guides that go on from the tutorial's folder.
step "docs/howto/many-gene-lists.md and choosing-the-size.md, every command"
for page in docs/howto/many-gene-lists.md docs/howto/choosing-the-size.md; do
  scripts/run-page-commands.py "$page" || fail "$page's commands"
done
done_step

# --- the Python example ---------------------------------------------------------------------------
step "the Python example of docs/reference/python.md (PYTHONPATH=build/python /usr/bin/python3)"
# The first python block of the page, as a user would paste it.
awk '/^# Python/ { section = 1 } section && /^```python/ { inside = 1; next }
     inside && /^```/ { exit } inside { print }' docs/reference/python.md >"$scratch/example.py"
[ -s "$scratch/example.py" ] || fail "docs/reference/python.md has no python block"
PYTHONPATH=build/python /usr/bin/python3 "$scratch/example.py" >"$scratch/python.txt" 2>&1 || {
  cat "$scratch/python.txt" >&2
  fail "the Python example failed"
}
cat "$scratch/python.txt"
# The same steps of the program (make run also scans, which clusters the kernel as re-read
# from its file).
mkdir "$scratch/program"
(cd "$scratch/program" && "$root/build/tavenor" -D -G -C -s 30 -j example \
  --network "$root/examples/network.tsv" --gene_list "$root/examples/gene_list.tsv" >/dev/null) ||
  fail "build/tavenor -D -G -C -s 30 on the example failed"
for kind in modules clusters genes; do
  cmp "out/python_${kind}_30_0.1.txt" "$scratch/program/example_${kind}_30_0.1.txt" ||
    fail "out/python_${kind}_30_0.1.txt differs from what tavenor -D -G -C -s 30 wrote"
done
grep -q scan_adjusted_p "$scratch/python.txt" || fail "the Python example printed no scan-adjusted p"
done_step

step "the R example of docs/reference/r.md (R CMD INSTALL of scripts/r-package.sh's tarball)"
scripts/r-package.sh "$scratch/r" --no-build-vignettes >"$scratch/r-build.txt" 2>&1 ||
  { cat "$scratch/r-build.txt" >&2; fail "scripts/r-package.sh failed"; }
mkdir "$scratch/r-library"
R CMD INSTALL -l "$scratch/r-library" "$scratch"/r/tavenor_*.tar.gz >"$scratch/r-install.txt" 2>&1 ||
  { cat "$scratch/r-install.txt" >&2; fail "R CMD INSTALL of the package failed"; }
awk '/^# R$/ { section = 1 } section && /^```r/ { inside = 1; next }
     inside && /^```/ { exit } inside { print }' docs/reference/r.md >"$scratch/example.R"
[ -s "$scratch/example.R" ] || fail "docs/reference/r.md has no r block"
R_LIBS="$scratch/r-library" Rscript "$scratch/example.R" >"$scratch/r.txt" 2>&1 || {
  cat "$scratch/r.txt" >&2
  fail "the R example failed"
}
cat "$scratch/r.txt"
for kind in modules clusters genes; do
  cmp "out/r_${kind}_30_0.1.txt" "$scratch/program/example_${kind}_30_0.1.txt" ||
    fail "out/r_${kind}_30_0.1.txt differs from what tavenor -D -G -C -s 30 wrote"
done
grep -q scan_adjusted_p "$scratch/r.txt" || fail "the R example printed no neighborhood significance"
done_step

# --- help and manual page --------------------------------------------------------------------
step "build/tavenor -h"
build/tavenor -h >"$scratch/help.txt" 2>&1 || fail "build/tavenor -h ended with status $?"
grep -q -- '--network' "$scratch/help.txt" || fail "build/tavenor -h does not describe --network"
head -n 1 "$scratch/help.txt"
done_step

step "man docs/tavenor.1"
if command -v man >/dev/null; then
  MANPAGER=cat MANWIDTH=80 man docs/tavenor.1 >"$scratch/man.txt" 2>&1 ||
    { cat "$scratch/man.txt" >&2; fail "man docs/tavenor.1 failed"; }
  grep -q 'tavenor' "$scratch/man.txt" || fail "man docs/tavenor.1 shows no tavenor page"
  done_step
else
  echo "-- skipped: man is not installed"
fi

# --- the Debian package --------------------------------------------------------------------------
step "scripts/test-package.sh --install"
if [ "$(id -u)" -eq 0 ]; then
  scripts/test-package.sh --install || fail "scripts/test-package.sh --install ended with status $?"
  done_step
else
  echo "-- not root: the package is built and checked, but not installed"
  scripts/test-package.sh || fail "scripts/test-package.sh ended with status $?"
  done_step
fi

echo
echo "check-readme-commands: all README and tutorial commands worked ($((SECONDS - started)) s)"
