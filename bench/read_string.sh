#!/usr/bin/env bash
# Reading a STRING links file: a 13.7-million-line STRING-like gzip file read with
# --network_format string against the same network as a tab-separated gzip file read by the
# build of 66255ab (today's reader), side by side on 2 cores; and the floor: inflating the
# file and splitting it into lines alone.
# Usage: [CORES=0,1] [INPUTS=DIR] bench/read_string.sh [BUILD_DIR] [BASELINE_TAVENOR] [LINES]
#   defaults: build, /work/baseline/build/tavenor, 13700000 lines (19,600 proteins).
# Good: string / baseline tab-separated at most 0.5.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
baseline="${2:-/work/baseline/build/tavenor}"
lines="${3:-13700000}"
repeats=3
cores="${CORES:-0,1}"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for program in "$build/tavenor" "$build/bench_read_formats" "$baseline"; do
  [ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# INPUTS=DIR reuses links.txt.gz and links.tsv.gz written there by an earlier run.
if [ -n "${INPUTS:-}" ] && [ -f "$INPUTS/links.txt.gz" ] && [ -f "$INPUTS/links.tsv.gz" ]; then
  ln -s "$INPUTS/links.txt.gz" "$INPUTS/links.tsv.gz" "$work/"
else
  "$python" "$root/bench/string_links.py" --lines "$lines" --links "$work/links.txt" --tsv "$work/links.tsv"
  gzip -6 "$work/links.txt"
  gzip -6 "$work/links.tsv"
fi
printf 'Gene\nNOT_A_NETWORK_GENE\n' >"$work/genes.tsv"
echo "links: $(du -m "$work/links.txt.gz" | cut -f1) MiB gzip; tab-separated: $(du -m "$work/links.tsv.gz" | cut -f1) MiB gzip"

# The whole program up to its stop after the network (the list's one gene is not in it).
run() {
  local start end
  start=$(date +%s.%N)
  (cd "$work" && taskset -c "$cores" "$@" --gene_list "$work/genes.tsv" -D -G -j bench >/dev/null 2>&1) || true
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN {printf "%.3f", e - s}'
}
best() { awk -v a="$1" -v b="$2" 'BEGIN {print (b < a ? b : a)}'; }
base=1e9 plain_new=1e9 string=1e9
for _ in $(seq "$repeats"); do
  base=$(best "$base" "$(run "$baseline" --network "$work/links.tsv.gz")")
  plain_new=$(best "$plain_new" "$(run "$build/tavenor" --network "$work/links.tsv.gz")")
  string=$(best "$string" "$(run "$build/tavenor" --network "$work/links.txt.gz" --network_format string)")
done
# The same network either way: the counts the program prints.
for f in "links.tsv.gz" "links.txt.gz --network_format string"; do
  (cd "$work" && "$build/tavenor" --network $work/$f --gene_list "$work/genes.tsv" -D -G -j c 2>/dev/null | awk "NR <= 2") || true
done
scan=$(taskset -c "$cores" "$build/bench_read_formats" "$work/links.txt.gz" scan "$repeats" | awk '$1 == "seconds" {print $2}')
read_only=$(taskset -c "$cores" "$build/bench_read_formats" "$work/links.txt.gz" string "$repeats" | awk '$1 == "seconds" {print $2}')
awk -v b="$base" -v p="$plain_new" -v s="$string" -v f="$scan" -v r="$read_only" 'BEGIN {
  printf "%-52s %8s %8s\n", "program up to the network read, 2 cores", "seconds", "/ base"
  printf "%-52s %8.3f %8.2f\n", "66255ab, tab-separated gzip", b, 1
  printf "%-52s %8.3f %8.2f\n", "this build, tab-separated gzip", p, p / b
  printf "%-52s %8.3f %8.2f\n", "this build, STRING gzip, --network_format string", s, s / b
  printf "string / baseline %.2f (target <= 0.5): %s\n", s / b, s / b <= 0.5 ? "ok" : "TOO SLOW"
  printf "reader alone (library) %.3f s; inflating and splitting lines alone %.3f s: the reader takes %.2f x the floor\n", r, f, r / f
}'
