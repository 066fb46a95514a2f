#!/usr/bin/env bash
# The R package's test (`make test` runs it through CTest): builds the source tarball from this
# tree (scripts/r-package.sh, which installs it once to build the vignette), then runs
# `R CMD check --no-manual` on it, whose testthat tests compare the package with the program.
# Fails on any ERROR or WARNING of the check; its NOTEs are listed and explained in the README.
#   scripts/check-r-package.sh OUT PROGRAM
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
program=$2
if ! command -v R >/dev/null 2>&1; then
  echo "R is not installed (scripts/install-deps.sh installs it)"
  exit 77
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
# The core is compiled twice (for the vignette, then by the check); a share of the cores
# leaves the rest of the suite room.
export TAVENOR_JOBS=${TAVENOR_JOBS:-4}
export TAVENOR_BINARY=$program
# The examples, tests and vignette ask for at most two threads themselves; this bounds the rest.
export OMP_NUM_THREADS=2 OPENBLAS_NUM_THREADS=1
rm -f "$out"/tavenor_*.tar.gz
"$root/scripts/r-package.sh" "$out" > "$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }
tarball=$(ls "$out"/tavenor_*.tar.gz)
cd "$out"
rm -rf tavenor.Rcheck
status=0
R CMD check --no-manual "$tarball" > check.log 2>&1 || status=$?
cat check.log
if [ "$status" -ne 0 ] || grep -qE '^\* .*\.\.\. *(ERROR|WARNING)$|^Status: .*(ERROR|WARNING)' check.log; then
  for log in tavenor.Rcheck/00install.out tavenor.Rcheck/tests/testthat.Rout.fail; do
    [ -f "$log" ] && { echo "== $log"; tail -50 "$log"; }
  done
  exit 1
fi
