#!/usr/bin/env bash
# Installs the Debian packages a target needs:
#   scripts/install-deps.sh run    building the program and tools/tavenor-plot, and running them
#   scripts/install-deps.sh test   all of run's, and what the tests, benchmarks, fuzzing, the R
#                                  package, the packaging checks and the manual need (the default)
#   scripts/install-deps.sh docs   all of run's, and what make docs needs
# Idempotent: packages already present are skipped, and apt is not touched when nothing is
# missing, so a user without root goes on whenever the packages are there. Not on Debian or
# Ubuntu (no dpkg), it lists what to install and leaves finding the libraries to CMake.
set -euo pipefail

target=${1:-test}

# What a run needs: the program, the Python package tavenor-plot launches, and its drawing.
run_packages=(
  g++ cmake make pkg-config
  libeigen3-dev libopenblas-dev liblapack-dev
  # gzip-compressed input files: isa-l inflates them (zlib when isa-l is not there)
  libisal-dev zlib1g-dev
  # tools/tavenor-plot: the Python package's compiled module, and the pictures of the result files
  python3 python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pandas python3-scipy
  python3-matplotlib python3-networkx
)

test_packages=(
  libgtest-dev
  # tavenor-mpi, built when MPI is found, and its tests under mpirun
  openmpi-bin libopenmpi-dev
  time
  # make fuzz: clang with libFuzzer and its OpenMP runtime
  clang libclang-rt-14-dev libomp-14-dev
  # the Python package's tests and the example notebook
  python3-pytest python3-nbclient python3-ipykernel python3-nbformat
  # `pip install .` into a venv, without download (tests/python/install)
  python3-venv python3-pip python3-setuptools python3-wheel
  # the R package (r/): building and checking it, its tests, the vignette and its figures
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-withr r-cran-igraph r-cran-matrix
  r-cran-knitr r-cran-rmarkdown r-cran-roxygen2 r-cran-jsonlite pandoc
  # tests/report: the HTML report opened in a headless browser
  chromium chromium-driver python3-selenium
  # packaging/snakemake: the wrapper run for real by tests/packaging/snakemake.sh
  snakemake
)

# make docs: the manual, built with Sphinx from MyST markdown; R renders the R help pages.
docs_packages=(
  python3-sphinx python3-myst-parser python3-sphinx-rtd-theme r-base-core
)

case "$target" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}" "${docs_packages[@]}") ;;
  docs) packages=("${run_packages[@]}" "${docs_packages[@]}") ;;
  # The chroot test of the container recipe (make test-container) builds a root file system.
  container) packages=(mmdebstrap) ;;
  *) echo "usage: $0 [run|test|docs|container]" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "Not a Debian or Ubuntu system: install a C++20 compiler, CMake, make, Eigen 3, OpenBLAS"
  echo "(with LAPACK), isa-l or zlib, and for tools/tavenor-plot python3 with its headers,"
  echo "pybind11, numpy, pandas, scipy, matplotlib and networkx (docs/howto/install.md names"
  echo "them for RHEL-like systems and conda); CMake says what it cannot find."
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Packages are missing and installing them needs root: ${missing[*]}" >&2
  echo "Ask for them to be installed (apt-get install ${missing[*]}), or see docs/howto/install.md." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
