#!/usr/bin/env bash
# Reading the network: Tavenor's reader (PPI constructor + ppi_filter) against
# pandas.read_csv of the same file, best of a few runs each, side by side.
# Usage: bench/read_network.sh [BUILD_DIR] [GENES] [EDGES]
#   defaults: build, 20000 genes, 1000000 edges (three-column, seed 1).
# Good: ratio (Tavenor / pandas) at most 3, peak memory under 1024 MiB.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
genes="${2:-20000}"
edges="${3:-1000000}"
repeats=3

# numpy and pandas come from Debian's packages, which belong to the system interpreter.
python=/usr/bin/python3
[ -x "$python" ] || python=python3

tool="$build/bench_read_network"
if [ ! -x "$tool" ]; then
  echo "missing $tool: build the project first (cmake --build $build)" >&2
  exit 1
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
network="$work/network.tsv"
"$python" "$root/bench/generate_inputs.py" --genes "$genes" --edges "$edges" --seed 1 --network "$network"

echo "network: $genes genes, $edges distinct pairs, $(wc -l <"$network") lines, $(du -m "$network" | cut -f1) MiB"
"$tool" "$network" "$repeats" | tee "$work/tool.txt"

"$python" - "$network" "$repeats" >"$work/pandas.txt" <<'EOF'
import sys, time
import pandas as pd
path, repeats = sys.argv[1], int(sys.argv[2])
best = float("inf")
for _ in range(repeats):
    start = time.perf_counter()
    frame = pd.read_csv(path, sep="\t")
    best = min(best, time.perf_counter() - start)
print("pandas_seconds %.4f" % best)
print("pandas_rows %d" % len(frame))
EOF
cat "$work/pandas.txt"

tool_seconds=$(awk '$1 == "seconds" {print $2}' "$work/tool.txt")
pandas_seconds=$(awk '$1 == "pandas_seconds" {print $2}' "$work/pandas.txt")
peak=$(awk '$1 == "peak_rss_mib" {print $2}' "$work/tool.txt")
awk -v t="$tool_seconds" -v p="$pandas_seconds" -v m="$peak" 'BEGIN {
  ratio = t / p
  printf "ratio %.2f (target <= 3): %s\n", ratio, ratio <= 3 ? "ok" : "TOO SLOW"
  printf "peak memory %.1f MiB (target < 1024): %s\n", m, m < 1024 ? "ok" : "TOO LARGE"
}'
