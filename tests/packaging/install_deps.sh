#!/usr/bin/env bash
# scripts/install-deps.sh and the Makefile's lean entry point:
#   - a user without root, with every package of the target there, goes on (status 0, apt
#     untouched); with one missing, is stopped naming it (status 1, apt untouched);
#   - root with one missing installs just that one;
#   - without dpkg (not Debian), it names what to install and goes on;
#   - run's packages are a part of test's, and carry no test tool;
#   - `make run` configures a build with no tests, benchmarks or tavenor-mpi, `make test` one
#     with them; JOBS is at most 4 unless given.
# dpkg-query, id and apt-get are stand-ins on PATH, so nothing is installed.
#   usage: tests/packaging/install_deps.sh SOURCE_DIR
set -euo pipefail
# The Makefile's defaults as a user's make sees them: not the JOBS (or the make flags) of the
# run that started this test.
unset JOBS MAKEFLAGS MFLAGS MAKELEVEL
root=$(cd -- "$1" && pwd)
script=$root/scripts/install-deps.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavenor-deps.XXXXXX")
trap 'rm -rf -- "$scratch"' EXIT
fail() { echo "install_deps: FAILED: $*" >&2; exit 1; }

# The stand-ins: dpkg-query says every package is installed but those in $MISSING; id -u
# prints $UID_SEEN; apt-get logs its arguments.
bin=$scratch/bin
mkdir -p "$bin"
cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
p=${!#}
for m in $MISSING; do [ "$m" = "$p" ] && exit 1; done
printf 'install ok installed'
STUB
cat >"$bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$UID_SEEN"
STUB
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$APT_LOG"
STUB
chmod +x "$bin"/*
export APT_LOG=$scratch/apt.log

# target, uid, missing packages, expected status, expected apt calls ("" for none), a text stderr holds
cases=(
  "run|1000||0||"
  "test|1000||0||"
  "run|1000|libeigen3-dev|1||libeigen3-dev"
  "test|1000|libgtest-dev|1||libgtest-dev"
  "run|1000|libgtest-dev clang r-base-dev|0||"
  "run|0|python3-networkx|0|install -y -qq --no-install-recommends python3-networkx|"
  "container|1000|mmdebstrap|1||mmdebstrap"
  "bogus|0||2||usage"
)
for c in "${cases[@]}"; do
  IFS='|' read -r target uid missing status apt text <<<"$c"
  rm -f "$APT_LOG"
  got=0
  PATH=$bin:$PATH UID_SEEN=$uid MISSING=$missing "$script" "$target" >"$scratch/out" 2>"$scratch/err" || got=$?
  [ "$got" = "$status" ] || fail "$target as uid $uid missing '$missing': status $got, not $status ($(cat "$scratch/err"))"
  calls=$(grep -v '^update' "$APT_LOG" 2>/dev/null || true)
  [ "$calls" = "$apt" ] || fail "$target as uid $uid missing '$missing': apt-get '$calls', not '$apt'"
  [ -z "$text" ] || grep -q -- "$text" "$scratch/err" || fail "$target missing '$missing': stderr lacks '$text'"
done

# Not Debian: no dpkg-query anywhere on PATH.
nodpkg=$scratch/nodpkg
mkdir -p "$nodpkg"
for tool in bash env grep; do ln -s "$(command -v $tool)" "$nodpkg/$tool"; done
got=0
PATH=$nodpkg "$nodpkg/bash" "$script" run >"$scratch/out" 2>&1 || got=$?
[ "$got" = 0 ] || fail "without dpkg: status $got ($(cat "$scratch/out"))"
grep -q "Eigen" "$scratch/out" || fail "without dpkg: the list of what to install is not printed"

# The sets: run's inside test's, and none of the test tools in run's.
# Every package either set names, all reported missing to a user without root: the target's set.
all_names=$(sed -n '/^run_packages=(/,/^)/p; /^test_packages=(/,/^)/p' "$script" | grep -v '^ *#' | tr -d '()' |
  sed 's/^[a-z_]*=//' | tr -s ' \n' ' ')
list() {
  { PATH=$bin:$PATH UID_SEEN=1000 MISSING=$all_names "$script" "$1" 2>&1 || true; } |
    sed -n 's/^Packages are missing and installing them needs root: //p' | tr ' ' '\n' | sort
}
list run >"$scratch/run.txt"
list test >"$scratch/test.txt"
[ -s "$scratch/run.txt" ] || fail "the run set is empty"
extra=$(comm -23 "$scratch/run.txt" "$scratch/test.txt")
[ -z "$extra" ] || fail "run's packages not in test's: $extra"
for tool in libgtest-dev clang openmpi-bin r-base-dev chromium python3-pytest snakemake; do
  ! grep -qx "$tool" "$scratch/run.txt" || fail "the run set installs the test tool $tool"
  grep -qx "$tool" "$scratch/test.txt" || fail "the test set lacks $tool"
done
for need in g++ cmake libeigen3-dev libopenblas-dev python3-matplotlib python3-networkx pybind11-dev; do
  grep -qx "$need" "$scratch/run.txt" || fail "the run set lacks $need"
done

# The Makefile: what each entry point configures, and the jobs.
cd "$root"
configure_line() { make -n "$1" BUILD="$scratch/b" | grep '^cmake -S'; }
run_line=$(configure_line run)
test_line=$(configure_line test)
for flag in -DTAVENOR_BUILD_TESTS=OFF -DTAVENOR_BUILD_BENCH=OFF -DTAVENOR_MPI=OFF; do
  grep -q -- "$flag" <<<"$run_line" || fail "make run configures without $flag: $run_line"
done
for flag in -DTAVENOR_BUILD_TESTS=ON -DTAVENOR_BUILD_BENCH=ON -DTAVENOR_MPI=AUTO; do
  grep -q -- "$flag" <<<"$test_line" || fail "make test configures without $flag: $test_line"
done
run_commands=$(make -n run BUILD="$scratch/b")
grep -qx './scripts/install-deps.sh run' <<<"$run_commands" || fail "make run does not install the run set alone"
grep -qx './scripts/install-deps.sh test' <<<"$(make -n test BUILD="$scratch/b")" ||
  fail "make test does not install the test set"
jobs=$(sed -n 's/^cmake --build .* -j \([0-9]*\)$/\1/p' <<<"$run_commands")
cores=$(nproc)
want=$((cores < 4 ? cores : 4))
[ "$jobs" = "$want" ] || fail "make builds with -j '$jobs' on $cores cores, not $want"
grep -q -- '-j 7$' <<<"$(make -n run BUILD="$scratch/b" JOBS=7)" || fail "JOBS=7 is not honoured"
echo "install_deps: ok"
