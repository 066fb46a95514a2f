#!/usr/bin/env bash
# Tests the container recipe (packaging/container/) without Docker: builds a Debian 12
# minbase root file system (what debian:bookworm-slim is made from) with mmdebstrap, runs the
# recipe's build steps in it (chroot), then a second, fresh one with the recipe's runtime
# steps alone, where the built program answers --version and runs the bundled example. So a
# fresh Debian with nothing preinstalled gets a working program from the project's own files,
# and the image's runtime packages are all the program needs. When a host build is given, the
# example's files must equal its own, byte for byte.
#
#   usage: scripts/test-container.sh [HOST_TAVENOR]        (make test-container)
#
# Needs mmdebstrap (scripts/install-deps.sh container) and root, and Debian's mirror (apt
# inside the chroots, as docker build does). Each step prints its time. MIRROR overrides
# http://deb.debian.org/debian; TAVENOR_CONTAINER_WORK keeps the work folder.
set -euo pipefail

root=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
# Absolute, since the comparison runs it from a folder of its own.
host_binary=${1:-}
if [ -n "$host_binary" ]; then host_binary=$(realpath -- "$host_binary"); fi
mirror=${MIRROR:-http://deb.debian.org/debian}
fail() { echo "test-container: FAILED: $*" >&2; exit 1; }
command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed (scripts/install-deps.sh container)"
[ "$(id -u)" -eq 0 ] || fail "the chroots need root"

work=${TAVENOR_CONTAINER_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/tavenor-container.XXXXXX")}
mkdir -p "$work"
[ -n "${TAVENOR_CONTAINER_WORK:-}" ] || trap 'rm -rf -- "$work"' EXIT
started=$SECONDS
step_start=$SECONDS
step() { echo; echo "== test-container: $*"; step_start=$SECONDS; }
done_step() { echo "-- ok ($((SECONDS - step_start)) s)"; }

# The source as docker build copies it: the tree without what .dockerignore leaves out.
step "the source, as the image's COPY takes it"
excludes=()
while read -r pattern; do
  case "$pattern" in '' | '#'*) continue ;; esac
  excludes+=("--exclude=./$pattern")
done <"$root/.dockerignore"
tar -C "$root" "${excludes[@]}" -cf "$work/source.tar" .
done_step

step "build stage: debian bookworm minbase, then packaging/container/steps.sh build /src"
mkdir -p "$work/stage"
mmdebstrap --quiet --variant=minbase bookworm /dev/null "$mirror" \
  --customize-hook='mkdir -p "$1/src"' \
  --customize-hook="tar-in $work/source.tar /src" \
  --customize-hook='chroot "$1" sh /src/packaging/container/steps.sh build /src' \
  --customize-hook="download /usr/local/bin/tavenor $work/stage/tavenor" \
  --customize-hook="download /usr/local/share/man/man1/tavenor.1 $work/stage/tavenor.1" \
  >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; fail "the build stage (log: $work/build.log)"; }
[ -s "$work/stage/tavenor" ] || fail "the build stage installed no /usr/local/bin/tavenor"
done_step

step "final stage: a fresh minbase, steps.sh runtime, the program copied in; --version and the example"
mkdir -p "$work/result"
tar -C "$root/examples" -cf "$work/examples.tar" network.tsv gene_list.tsv gene_sets.gmt
example='cd /data && tavenor -D -G -P 1 -C -s 30 --permutations 1000 -j example --network network.tsv --gene_list gene_list.tsv --gene_sets gene_sets.gmt --outdir results > console.txt'
mmdebstrap --quiet --variant=minbase bookworm /dev/null "$mirror" \
  --customize-hook="upload $root/packaging/container/steps.sh /tmp/steps.sh" \
  --customize-hook='chroot "$1" sh /tmp/steps.sh runtime' \
  --customize-hook="upload $work/stage/tavenor /usr/local/bin/tavenor" \
  --customize-hook='chmod 755 "$1/usr/local/bin/tavenor"' \
  --customize-hook='chroot "$1" tavenor --version > "$1/version.txt"' \
  --customize-hook="download /version.txt $work/result/version.txt" \
  --customize-hook='mkdir -p "$1/data"' \
  --customize-hook="tar-in $work/examples.tar /data" \
  --customize-hook="chroot \"\$1\" sh -c '$example'" \
  --customize-hook='tar -C "$1/data" -cf "$1/results.tar" .' \
  --customize-hook="download /results.tar $work/result/results.tar" \
  >"$work/final.log" 2>&1 || { tail -n 40 "$work/final.log" >&2; fail "the final stage (log: $work/final.log)"; }
version=$(cat "$work/result/version.txt")
want="Tavenor $(sed -n 's/^project(tavenor VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
[ "$version" = "$want" ] || fail "tavenor --version in the image printed '$version', not '$want'"
mkdir -p "$work/result/data"
tar -C "$work/result/data" -xf "$work/result/results.tar"
for f in example_modules_30_0.1.txt example_genes_30_0.1.txt example_clusters_30_0.1.txt \
         example_significance_30_0.1.txt example_neighborhood.txt example_gene_sets_30_0.1.txt; do
  [ -s "$work/result/data/results/$f" ] || fail "the example in the image wrote no results/$f"
done
echo "$version; the example wrote $(ls "$work/result/data/results" | wc -l) files"
done_step

if [ -n "$host_binary" ]; then
  step "the image's files against $host_binary's"
  mkdir -p "$work/host"
  cp "$root/examples/network.tsv" "$root/examples/gene_list.tsv" "$root/examples/gene_sets.gmt" "$work/host/"
  (cd "$work/host" && "$host_binary" -D -G -P 1 -C -s 30 --permutations 1000 -j example --network network.tsv \
    --gene_list gene_list.tsv --gene_sets gene_sets.gmt --outdir results >console.txt) || fail "$host_binary on the example"
  diff -r "$work/host/results" "$work/result/data/results" >&2 || fail "the image's files differ from the host build's"
  cmp -s "$work/host/console.txt" "$work/result/data/console.txt" || fail "the image's console differs from the host build's"
  done_step
fi
echo
echo "test-container: ok ($((SECONDS - started)) s)"
