#!/usr/bin/env bash
# packaging/conda/build.sh as conda-build runs it, with a prefix made of Debian's libraries:
# PREFIX holds Eigen, OpenBLAS, isa-l and zlib (links to Debian's files, with their CMake and
# pkg-config files pointing into PREFIX), and CMAKE_ARGS confines CMake's search to PREFIX as
# conda-build's does. Checks that the script builds with $CXX (a wrapper that logs its calls),
# with ${CPU_COUNT} jobs, installs into PREFIX only bin/tavenor and its man page, and that the
# recipe's tests (tavenor --version, --help) pass; then the tavenor-mpi output when MPI is
# there. conda-build itself, conda's compilers and conda-forge's libraries are not tested.
#   usage: tests/packaging/conda_build.sh SOURCE_DIR
set -euo pipefail
root=$(cd -- "$1" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavenor-conda.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "conda_build: FAILED: $*" >&2; exit 1; }
arch=$(gcc -dumpmachine 2>/dev/null || echo x86_64-linux-gnu)
debian_lib=/usr/lib/$arch

prefix=$scratch/prefix
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$prefix/share/eigen3/cmake" "$prefix/share/man"
ln -s /usr/include/eigen3 "$prefix/include/eigen3"
cp /usr/share/eigen3/cmake/*.cmake "$prefix/share/eigen3/cmake/"
ln -s /usr/include/isa-l "$prefix/include/isa-l"
ln -s /usr/include/isa-l.h "$prefix/include/isa-l.h"
for header in zlib.h zconf.h; do ln -s "/usr/include/$header" "$prefix/include/$header"; done
for library in libopenblas.so libisal.so libz.so; do
  ln -s "$(readlink -f "$debian_lib/$library")" "$prefix/lib/$library"
done
# Debian's libopenblas.so is the BLAS and LAPACK in one, as conda-forge's openblas is.
printf 'prefix=%s\nlibdir=${prefix}/lib\nincludedir=${prefix}/include\n\nName: libisal\nDescription: isa-l\nVersion: 2.30.0\nLibs: -L${libdir} -lisal\nCflags: -I${includedir}\n' \
  "$prefix" >"$prefix/lib/pkgconfig/libisal.pc"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig

# conda's compiler package sets CXX to its own g++: a wrapper here, which logs every call.
cat >"$scratch/conda-g++" <<STUB
#!/bin/sh
echo "\$*" >>"$scratch/cxx.log"
exec g++ "\$@"
STUB
chmod +x "$scratch/conda-g++"

export PREFIX=$prefix CXX=$scratch/conda-g++ CPU_COUNT=2 SRC_DIR=$scratch/src
# What conda-build passes: libraries, headers and packages from the prefix only.
export CMAKE_ARGS="-DCMAKE_FIND_ROOT_PATH=$prefix -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
  -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_INSTALL_LIBDIR=lib"
# conda-build unpacks the source into SRC_DIR and runs the script from there.
mkdir -p "$SRC_DIR"
tar -C "$root" --exclude=./.git --exclude='./build*' --exclude=./out -cf - . | tar -C "$SRC_DIR" -xf -

run_build() {
  (cd "$SRC_DIR" && PKG_NAME=$1 bash "$root/packaging/conda/build.sh") >"$scratch/$1.log" 2>&1 ||
    { tail -n 30 "$scratch/$1.log" >&2; fail "build.sh for $1"; }
}

run_build tavenor
[ -s "$scratch/cxx.log" ] || fail "build.sh did not compile with \$CXX"
grep -q -- "--build .* -j 2" "$scratch/tavenor.log" || fail "build.sh did not build with \${CPU_COUNT} jobs"
grep -q "Compressed inputs: inflated with isa-l" "$scratch/tavenor.log" || fail "isa-l was not found in PREFIX"
grep -q "$prefix/lib/libopenblas.so" "$SRC_DIR/build-conda-tavenor/CMakeCache.txt" ||
  fail "OpenBLAS was not taken from PREFIX"
installed=$(cd "$prefix" && find bin share/man -type f | sort | tr '\n' ' ')
[ "$installed" = "bin/tavenor share/man/man1/tavenor.1 " ] || fail "build.sh installed: $installed"
# The recipe's tests.
"$prefix/bin/tavenor" --version | grep -qx "Tavenor [0-9.]*" || fail "tavenor --version"
"$prefix/bin/tavenor" --help >"$scratch/help.txt" || fail "tavenor --help ended with status $?"
grep -q -- "--network" "$scratch/help.txt" || fail "tavenor --help"

if [ -d "$debian_lib/openmpi" ]; then
  # conda-forge's openmpi keeps its headers, libraries and compiler wrapper in PREFIX: so here,
  # with a wrapper that reports the prefix's folders, first on PATH as in conda-build.
  ln -s "$debian_lib/openmpi/include" "$prefix/include/openmpi"
  for library in libmpi.so libmpi_cxx.so; do ln -s "$(readlink -f "$debian_lib/openmpi/lib/$library")" "$prefix/lib/$library"; done
  mkdir -p "$prefix/bin"
  cat >"$prefix/bin/mpicxx" <<STUB
#!/bin/sh
case "\$1" in
  -showme:compile | --showme:compile) echo "-I$prefix/include/openmpi -I$prefix/include/openmpi/openmpi"; exit 0 ;;
  -showme:link | --showme:link) echo "-L$prefix/lib -lmpi_cxx -lmpi"; exit 0 ;;
  -showme:incdirs | --showme:incdirs) echo "$prefix/include/openmpi $prefix/include/openmpi/openmpi"; exit 0 ;;
  -showme:libdirs | --showme:libdirs) echo "$prefix/lib"; exit 0 ;;
  -showme:libs | --showme:libs) echo "mpi_cxx mpi"; exit 0 ;;
  -showme | --showme) echo "$CXX -I$prefix/include/openmpi -I$prefix/include/openmpi/openmpi -L$prefix/lib -lmpi_cxx -lmpi"; exit 0 ;;
esac
exec "$CXX" -I"$prefix/include/openmpi" -I"$prefix/include/openmpi/openmpi" "\$@" -L"$prefix/lib" -lmpi_cxx -lmpi
STUB
  chmod +x "$prefix/bin/mpicxx"
  # FindMPI does not find mpi.h through the wrapper's folders while the search is confined to
  # PREFIX (it re-roots them): this output is configured without the confinement.
  PATH=$prefix/bin:$PATH CMAKE_ARGS="-DCMAKE_INSTALL_LIBDIR=lib" run_build tavenor-mpi
  grep -q "$prefix/lib/libmpi.so" "$SRC_DIR/build-conda-tavenor-mpi/CMakeCache.txt" || fail "MPI was not taken from PREFIX"
  installed=$(cd "$prefix" && find bin share/man -type f -newer "$prefix/bin/mpicxx" | sort | tr '\n' ' ')
  [ "$installed" = "bin/tavenor-mpi " ] || fail "the tavenor-mpi output installed: $installed"
  [ -x "$prefix/bin/tavenor-mpi" ] || fail "the tavenor-mpi output installed no bin/tavenor-mpi"
  "$prefix/bin/tavenor-mpi" --version | grep -qx "Tavenor [0-9.]*" || fail "tavenor-mpi --version"
  "$prefix/bin/tavenor-mpi" --help >/dev/null || fail "tavenor-mpi --help"
else
  echo "conda_build: no MPI here, the tavenor-mpi output is not built"
fi
echo "conda_build: ok"
