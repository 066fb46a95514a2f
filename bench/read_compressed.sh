#!/usr/bin/env bash
# Reading a gzip-compressed network: the same file read plain, read compressed (inflated
# beside the reader), and piped through zcat into --network /dev/stdin, side by side in one
# run; then the two inflaters alone (zlib, isa-l) on the same file.
# Usage: bench/read_compressed.sh [BUILD_DIR] [GENES] [EDGES]
#   defaults: build, 20000 genes, 1000000 edges (three-column, seed 1), gzip -6.
# Good: compressed / plain at most 1.5.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
genes="${2:-20000}"
edges="${3:-1000000}"
repeats=3

python=/usr/bin/python3
[ -x "$python" ] || python=python3

tool="$build/bench_read_network"
inflate="$build/bench_inflate"
for program in "$tool" "$inflate"; do
  if [ ! -x "$program" ]; then
    echo "missing $program: build the project first (cmake --build $build)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
network="$work/network.tsv"
"$python" "$root/bench/generate_inputs.py" --genes "$genes" --edges "$edges" --seed 1 --network "$network"
gzip -6 -c "$network" >"$network.gz"
echo "network: $genes genes, $edges distinct pairs, $(du -m "$network" | cut -f1) MiB plain," \
  "$(du -m "$network.gz" | cut -f1) MiB gzip -6"

seconds() { awk '$1 == "seconds" {print $2}'; }
# Alternately, so that a busy spell of the shared machine hits all three alike; best of each.
plain=1e9 compressed=1e9 piped=1e9
for _ in $(seq "$repeats"); do
  t=$("$tool" "$network" 1 | seconds); plain=$(awk -v a="$plain" -v b="$t" 'BEGIN {print (b < a ? b : a)}')
  t=$("$tool" "$network.gz" 1 | seconds); compressed=$(awk -v a="$compressed" -v b="$t" 'BEGIN {print (b < a ? b : a)}')
  t=$(zcat "$network.gz" | "$tool" /dev/stdin 1 | seconds); piped=$(awk -v a="$piped" -v b="$t" 'BEGIN {print (b < a ? b : a)}')
done
"$tool" "$network.gz" 1 >"$work/peak.txt"
"$inflate" "$network.gz" "$repeats" | tee "$work/inflate.txt"

zlib=$(awk '$1 == "zlib_seconds" {print $2}' "$work/inflate.txt")
isal=$(awk '$1 == "isal_seconds" {print $2}' "$work/inflate.txt")
peak=$(awk '$1 == "peak_rss_mib" {print $2}' "$work/peak.txt")
awk -v p="$plain" -v c="$compressed" -v z="$piped" -v zl="$zlib" -v il="$isal" -v m="$peak" 'BEGIN {
  printf "%-34s %8s %8s\n", "read (PPI + ppi_filter)", "seconds", "/ plain"
  printf "%-34s %8.3f %8.2f\n", "plain file", p, 1
  printf "%-34s %8.3f %8.2f\n", "gzip file (inflated beside)", c, c / p
  printf "%-34s %8.3f %8.2f\n", "zcat file.gz | --network /dev/stdin", z, z / p
  printf "compressed / plain %.2f (target <= 1.5): %s\n", c / p, c / p <= 1.5 ? "ok" : "TOO SLOW"
  printf "compressed / zcat pipe %.2f\n", c / z
  printf "inflating alone: zlib %.3f s, isa-l %.3f s, isa-l %.1f times as fast\n", zl, il, zl / il
  printf "peak memory reading the gzip file %.1f MiB\n", m
}'
