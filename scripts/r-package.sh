#!/usr/bin/env bash
# Builds the R package's source tarball (r/) into OUT (default build/r): a copy of r/ with the
# core's sources under tools/core (where r/configure looks for them) and the example files
# under inst/extdata, then `R CMD build` of that copy. The repository keeps one copy of each.
#   scripts/r-package.sh [OUT] [R CMD build options...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$root/build/r}" && cd "${1:-$root/build/r}" && pwd)
shift || true
stage=$out/stage/tavenor
rm -rf "$out/stage"
mkdir -p "$stage"
# r/ as git has it, without what an earlier install from r/ left behind.
(cd "$root/r" && tar --exclude=src/core-build.log --exclude=src/libtavenor_core.a --exclude=src/Makevars \
   --exclude='src/*.o' --exclude='src/*.so' -cf - .) | (cd "$stage" && tar -xf -)
mkdir -p "$stage/tools/core" "$stage/inst/extdata"
# What the project's CMake build of the core library reads.
cp -R "$root/CMakeLists.txt" "$root/cmake" "$stage/tools/core/"
mkdir -p "$stage/tools/core/tools" "$stage/tools/core/docs" "$stage/tools/core/src"
cp "$root/tools/tavenor-plot" "$stage/tools/core/tools/"
cp "$root/docs/tavenor.1" "$stage/tools/core/docs/"
(cd "$root/src" && tar --exclude=mpi -cf - .) | (cd "$stage/tools/core/src" && tar -xf -)
cp "$root/examples/network.tsv" "$root/examples/gene_list.tsv" "$root/examples/gene_sets.gmt" "$stage/inst/extdata/"
cd "$out"
R CMD build "$@" stage/tavenor
