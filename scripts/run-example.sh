#!/usr/bin/env bash
# Runs Tavenor on the bundled example (examples/network.tsv, examples/gene_list.tsv)
# into a new folder out/example-YYYYmmdd-HHMMSS, then draws the pictures there, writes the
# HTML report and the Cytoscape export when python3-matplotlib and python3-networkx are present.
#   usage: scripts/run-example.sh PATH/TO/tavenor
# An earlier result folder is never overwritten: each run makes its own.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PATH/TO/tavenor" >&2
  exit 2
fi
binary=$(realpath -- "$1" 2>/dev/null || true)
if [ -z "$binary" ] || [ ! -x "$binary" ] || [ -d "$binary" ]; then
  echo "$0: '$1' is not an executable file; build it first (make build)" >&2
  exit 2
fi

root=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
network="$root/examples/network.tsv"
gene_list="$root/examples/gene_list.tsv"
gene_sets="$root/examples/gene_sets.gmt"
for input in "$network" "$gene_list" "$gene_sets"; do
  if [ ! -r "$input" ]; then
    echo "$0: example input $input is missing" >&2
    exit 2
  fi
done

mkdir -p "$root/out"
stamp=$(date +%Y%m%d-%H%M%S)
out="$root/out/example-$stamp"
suffix=1
# mkdir without -p fails if the folder exists, so two runs in one second get two folders.
until mkdir -- "$out" 2>/dev/null; do
  suffix=$((suffix + 1))
  out="$root/out/example-$stamp-$suffix"
done

# The run chooses its neighborhood (-n auto) from the scan's permutations, so the p its report
# leads with, the scan-adjusted p, is valid for that choice. The run record names the files (their
# names hold the neighborhood chosen) and the gene table joins them.
steps=(-D -G -P 1 -C -n auto -s 30 --permutations 1000 --run_record --gene_table)
echo "Running: tavenor ${steps[*]} -j example --network $network --gene_list $gene_list --gene_sets $gene_sets"
echo "in $out"
echo
status=0
(cd "$out" && "$binary" "${steps[@]}" -j example \
  --network "$network" --gene_list "$gene_list" --gene_sets "$gene_sets") 2>&1 | tee "$out/console.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo >&2
  echo "$0: tavenor ended with status $status; its messages are in $out/console.txt" >&2
  exit "$status"
fi

# Debian's interpreter carries python3-matplotlib and python3-networkx; a python3
# earlier on PATH (a virtual environment, pyenv) may not.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
echo
if [ -n "$python" ] && "$python" -c 'import matplotlib, networkx' 2>/dev/null; then
  plot=("$python" "$root/tools/tavenor-plot")
  if [ -f "$out/example_neighborhood.txt" ]; then
    chosen=$(sed -n 's/^Neighborhood chosen by the scan: \([0-9.e+-]*\),.*/\1/p' "$out/console.txt")
    "${plot[@]}" neighborhood "$out/example_neighborhood.txt" --size 30 ${chosen:+--mark "$chosen"} \
      -o "$out/example_neighborhood"
  fi
  importance=()
  shopt -s nullglob
  scores=("$out"/example_gene_importance_*.txt)
  if [ ${#scores[@]} -gt 0 ]; then
    importance=(--importance "${scores[0]}")
  fi
  for members in "$out"/example_genes_*.txt; do
    edges=${members/_genes_/_modules_}
    significance=()
    if [ -f "${members/_genes_/_significance_}" ]; then
      significance=(--significance "${members/_genes_/_significance_}")
    fi
    "${plot[@]}" modules "$edges" "$members" "${importance[@]}" "${significance[@]}" \
      -o "${edges%.txt}"
  done
  # One HTML page of the whole run, and the modules for Cytoscape or Gephi.
  report="$out/example_report.html"
  run=(--network "$network" --gene_list "$gene_list" --job example --dir "$out")
  "${plot[@]}" report "${run[@]}" -o "$report"
  "${plot[@]}" cytoscape "${run[@]}" -o "$out/example_cytoscape"
  # The module of the best evidence (the gene table's first row) with the network around it.
  tables=("$out"/example_gene_table_*.tsv)
  if [ ${#tables[@]} -gt 0 ]; then
    best=$(awk -F '\t' 'NR == 2 { print $2 }' "${tables[0]}")
    if [ -n "$best" ]; then
      "${plot[@]}" neighbours "${run[@]}" --module "$best" -o "$out/example_module_${best}_neighbours"
    fi
  fi
else
  echo "Pictures skipped: python3-matplotlib and python3-networkx are needed (scripts/install-deps.sh)."
fi

echo
echo "Results are in $out:"
ls -1 "$out" | sed 's/^/  /'
if [ -n "${report:-}" ] && [ -f "$report" ]; then
  echo
  echo "Open the report: $report"
fi
