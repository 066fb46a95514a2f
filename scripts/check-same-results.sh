#!/usr/bin/env bash
# One result per input, whatever the build: runs two builds' programs on the example with
# -D -G -C (each method of the kernel, on 1 and 4 threads) and fails unless every file of the
# two runs is the same byte for byte. `make test-sanitize` and `make test-clang` run it
# against the Release build of `make test` when that is there.
#   scripts/check-same-results.sh PROGRAM_A PROGRAM_B
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
a=$(realpath "$1")
b=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for method in auto dense expansion; do
  for threads in 1 4; do
    for side in a b; do
      program=$a
      [ "$side" = b ] && program=$b
      mkdir -p "$work/$side"
      (cd "$work/$side" && TAVENOR_KERNEL_METHOD=$method OMP_NUM_THREADS=$threads \
        ASAN_OPTIONS=detect_leaks=0 "$program" --network "$root/examples/network.tsv" \
        --gene_list "$root/examples/gene_list.tsv" -D -G -C -s 30 -j "r_${method}_$threads" >/dev/null)
    done
  done
done
for file in "$work"/a/*; do
  name=$(basename "$file")
  if ! cmp -s "$file" "$work/b/$name"; then
    echo "check-same-results: $name differs between $a and $b"
    status=1
  fi
done
# Every method and thread count gives the same modules.
for kind in modules clusters genes; do
  if [ "$(cat "$work"/a/*_${kind}_30_0.1.txt | md5sum)" != "$(for f in "$work"/a/*_${kind}_30_0.1.txt; do cat "$work/a/r_auto_1_${kind}_30_0.1.txt"; done | md5sum)" ]; then
    echo "check-same-results: the $kind files differ between kernel methods or thread counts"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "check-same-results: $(ls "$work/a" | wc -l) files the same from $a and $b"
exit "$status"
