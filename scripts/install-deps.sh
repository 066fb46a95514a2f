#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need.
# Idempotent: packages already present are skipped, and apt is not touched when nothing is missing.
set -euo pipefail

packages=(
  g++ cmake make pkg-config
  libeigen3-dev libopenblas-dev liblapack-dev
  # gzip-compressed input files: isa-l inflates them, zlib compresses the test fixtures
  libisal-dev zlib1g-dev
  libgtest-dev
  # tavenor-mpi, built when MPI is found, and its tests under mpirun
  openmpi-bin libopenmpi-dev
  python3 python3-numpy python3-pandas
  time
  # make fuzz: clang with libFuzzer and its OpenMP runtime
  clang libclang-rt-14-dev libomp-14-dev
  # tools/tavenor-plot: the pictures of the result files
  python3-matplotlib python3-networkx
  # the Python package (python/): its compiled module, its tests and the example notebook
  python3-dev pybind11-dev python3-pybind11 python3-scipy python3-pytest
  python3-nbclient python3-ipykernel python3-nbformat
  # `pip install .` into a venv, without download (tests/python/install)
  python3-venv python3-pip python3-setuptools python3-wheel
  # the R package (r/): building and checking it, its tests, the vignette and its figures
  r-base-dev r-cran-rcpp r-cran-testthat r-cran-withr r-cran-igraph r-cran-matrix
  r-cran-knitr r-cran-rmarkdown r-cran-roxygen2 pandoc
  # tests/report: the HTML report opened in a headless browser
  chromium chromium-driver python3-selenium
  # make docs: the manual, built with Sphinx from MyST markdown
  python3-sphinx python3-myst-parser python3-sphinx-rtd-theme
)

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
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
