#!/bin/bash
# conda-build's script for both outputs of meta.yaml: tavenor, or tavenor-mpi when PKG_NAME
# says so. Honours PREFIX (where the host libraries are and where it installs), CXX (the
# compiler conda's compiler package sets), CPU_COUNT (the jobs) and CMAKE_ARGS (conda-build's
# CMake settings, which confine the search to the prefixes).
set -euxo pipefail

mpi=OFF
if [ "${PKG_NAME:-tavenor}" = tavenor-mpi ]; then
  mpi=ON
fi
source=${SRC_DIR:-$(cd -- "$(dirname -- "$0")/../.." && pwd)}
build=${SRC_DIR:-.}/build-conda-${PKG_NAME:-tavenor}

# shellcheck disable=SC2086
cmake -S "$source" -B "$build" ${CMAKE_ARGS:-} \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DCMAKE_INSTALL_PREFIX="$PREFIX" \
  -DTAVENOR_BUILD_TESTS=OFF -DTAVENOR_BUILD_BENCH=OFF -DTAVENOR_PYTHON=OFF \
  -DTAVENOR_MPI="$mpi"
cmake --build "$build" -j "${CPU_COUNT:-1}"
if [ "$mpi" = ON ]; then
  # The MPI program alone: tavenor itself is the other output's.
  cmake --install "$build" --component mpi
else
  cmake --install "$build"
fi
