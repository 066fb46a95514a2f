#!/usr/bin/env bash
# Builds the Debian package of Tavenor and checks what it installs.
#
#   usage: scripts/test-package.sh [--install]
#
# Always: configures build-pkg/ (Release, no tests or benchmarks), builds it, checks that
# `cmake --install` into a temporary prefix puts bin/tavenor, bin/tavenor-plot,
# share/man/man1/tavenor.1 and the Python package tavenor there, and writes build-pkg/tavenor_<version>_<arch>.deb with cpack.
#
# With --install or TAVENOR_INSTALL_DEB=1 (root only): installs the .deb with apt-get, runs the
# installed tavenor on the bundled example from an empty folder, draws the pictures with the
# installed tavenor-plot, finds the man page, then removes the package again, together with any
# package apt pulled in for it, so the machine is left as it was. A tavenor package installed
# beforehand is never replaced: the script stops and says so.
#
# Exits non-zero, naming the failed check, on any failure. TAVENOR_PKG_BUILD overrides the
# build folder, JOBS the number of compile jobs.
set -euo pipefail

root=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")/.." && pwd)
build=${TAVENOR_PKG_BUILD:-$root/build-pkg}
jobs=${JOBS:-$(nproc)}

install_deb=0
[ "${TAVENOR_INSTALL_DEB:-0}" = 1 ] && install_deb=1
for arg in "$@"; do
  case "$arg" in
    --install) install_deb=1 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "$0: unknown argument '$arg' (usage: $0 [--install])" >&2; exit 2 ;;
  esac
done

fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}
step() { echo; echo "== $*"; }

if [ "$install_deb" = 1 ] && [ "$(id -u)" -ne 0 ]; then
  fail "installing the package (--install / TAVENOR_INSTALL_DEB=1) needs root"
fi
if [ "$install_deb" = 1 ]; then
  if [ "$(dpkg-query -W -f='${Status}' tavenor 2>/dev/null || true)" = "install ok installed" ]; then
    fail "a tavenor package ($(dpkg-query -W -f='${Version}' tavenor)) is already installed;" \
      "remove it first (apt-get remove tavenor), this check does not replace it"
  fi
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tavenor-package.XXXXXX")
package_installed_here=0
packages_before=""
ok_message=""
cleanup() {
  local status=$?
  if [ "$package_installed_here" = 1 ]; then
    echo
    echo "== removing the package again"
    if ! DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 tavenor \
      >"$scratch/remove.log" 2>&1; then
      cat "$scratch/remove.log" >&2
      echo "test-package: FAILED: could not remove the tavenor package; remove it by hand" >&2
      status=1
    elif [ -e /usr/bin/tavenor ]; then
      echo "test-package: FAILED: /usr/bin/tavenor is still there after apt-get remove" >&2
      status=1
    else
      # Packages apt brought in for tavenor alone: new since the install and marked automatic.
      # A package someone else installed meanwhile is marked manual and stays.
      local added
      added=$(comm -13 <(echo "$packages_before") <(installed_packages) |
        comm -12 - <(apt-mark showauto | sort) | tr '\n' ' ')
      if [ -n "${added// /}" ]; then
        echo "removing what was installed with it: $added"
        # shellcheck disable=SC2086
        DEBIAN_FRONTEND=noninteractive apt-get remove -y -q -o DPkg::Lock::Timeout=300 $added || {
          echo "test-package: FAILED: could not remove $added" >&2
          status=1
        }
      fi
    fi
  fi
  rm -rf -- "$scratch"
  [ "$status" -ne 0 ] || [ -z "$ok_message" ] || { echo; echo "test-package: OK ($ok_message)"; }
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

installed_packages() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort
}

# --- build ---------------------------------------------------------------------------------
step "configuring and building $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTAVENOR_BUILD_TESTS=OFF -DTAVENOR_BUILD_BENCH=OFF >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; fail "cmake could not configure $build"; }
cmake --build "$build" -j "$jobs" >"$scratch/build.log" 2>&1 ||
  { tail -n 50 "$scratch/build.log" >&2; fail "the build in $build failed"; }

# --- cmake --install into a temporary prefix -------------------------------------------------
step "cmake --install into a temporary prefix"
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log" >&2; fail "cmake --install into $prefix failed"; }
for f in bin/tavenor bin/tavenor-plot; do
  if [ ! -f "$prefix/$f" ] || [ ! -x "$prefix/$f" ]; then
    fail "cmake --install did not put an executable $f"
  fi
done
[ -f "$prefix/share/man/man1/tavenor.1" ] || fail "cmake --install did not put share/man/man1/tavenor.1"
python_dir=$(/usr/bin/python3 -c 'import sys; print("lib/python%d.%d/dist-packages" % sys.version_info[:2])')
[ -f "$prefix/$python_dir/tavenor/__init__.py" ] || fail "cmake --install did not put $python_dir/tavenor"
(cd "$scratch" && PYTHONPATH="$prefix/$python_dir" /usr/bin/python3 -c \
  'import tavenor, sys; sys.exit(not tavenor.__file__.startswith(sys.argv[1]))' "$prefix") ||
  fail "the installed Python package does not import from $prefix/$python_dir"
# A run path into the build tree would make the installed program depend on that tree.
dynamic=$(readelf -d "$prefix/bin/tavenor") || fail "readelf cannot read the installed bin/tavenor"
if grep -Eq '\((RPATH|RUNPATH)\)' <<<"$dynamic"; then
  fail "the installed bin/tavenor carries a run path: $(grep -E 'RPATH|RUNPATH' <<<"$dynamic")"
fi
"$prefix/bin/tavenor" -h >/dev/null || fail "the installed bin/tavenor -h did not exit 0"
(cd "$prefix" && find . -type f | sort | sed 's/^\./  /')

# --- the .deb ------------------------------------------------------------------------------
step "cpack -G DEB"
rm -f "$build"/tavenor_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$build"/tavenor_*.deb)
shopt -u nullglob
[ ${#debs[@]} -eq 1 ] || fail "expected one tavenor_*.deb in $build, found ${#debs[@]}"
deb=${debs[0]}
echo "$deb"
dpkg-deb -f "$deb" Package Version Architecture Depends Recommends | sed 's/^/  /'
contents=$(dpkg-deb -c "$deb" | awk '{ print $NF }')
for f in ./usr/bin/tavenor ./usr/bin/tavenor-plot ./usr/share/man/man1/tavenor.1 \
  "./usr/$python_dir/tavenor/__init__.py"; do
  grep -qx -- "$f" <<<"$contents" || fail "the package does not contain ${f#.}"
done
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libopenblas0' <<<"$depends" || fail "the package does not depend on OpenBLAS: '$depends'"

if [ "$install_deb" != 1 ]; then
  ok_message="package built; installing it is checked with --install, as root"
  exit 0
fi

# --- install the .deb, use it, remove it -----------------------------------------------------
step "apt-get install the package"
packages_before=$(installed_packages)
# apt reads local packages as its unprivileged user: give it a readable copy.
mkdir -m 755 "$scratch/deb"
cp -- "$deb" "$scratch/deb/"
chmod 755 "$scratch"
package_installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=300 \
  "$scratch/deb/$(basename -- "$deb")" >"$scratch/apt-install.log" 2>&1 ||
  { cat "$scratch/apt-install.log" >&2; fail "apt-get install of $(basename -- "$deb") failed"; }
awk '/^The following NEW/ { show = 1; print "  " $0; next } /^[^ ]/ { show = 0 } show { print "  " $0 }' \
  "$scratch/apt-install.log"

step "the installed program"
installed=$(command -v tavenor || true)
[ "$installed" = /usr/bin/tavenor ] || fail "tavenor on PATH is '$installed', not /usr/bin/tavenor"
command -v tavenor-plot >/dev/null || fail "tavenor-plot is not on PATH after the install"
libraries=$(ldd /usr/bin/tavenor) || fail "ldd cannot read /usr/bin/tavenor"
missing_libs=$(grep 'not found' <<<"$libraries" || true)
[ -z "$missing_libs" ] || fail "/usr/bin/tavenor misses shared libraries: $missing_libs"
grep -q 'libopenblas\.so\.0 => /' <<<"$libraries" || fail "/usr/bin/tavenor does not load OpenBLAS"
tavenor -h >"$scratch/help.txt" 2>&1 || fail "tavenor -h did not exit 0: $(cat "$scratch/help.txt")"
head -n 1 "$scratch/help.txt"

run_dir="$scratch/run"
mkdir "$run_dir"
echo "running: tavenor -D -G -P 1 -C -s 30 -j example on examples/ in an empty folder"
(cd "$run_dir" && tavenor -D -G -P 1 -C -s 30 -j example \
  --network "$root/examples/network.tsv" --gene_list "$root/examples/gene_list.tsv") \
  >"$scratch/run.log" 2>&1 || { cat "$scratch/run.log" >&2; fail "the installed tavenor failed on the example"; }
for f in example_modules_30_0.1.txt example_clusters_30_0.1.txt example_genes_30_0.1.txt \
  example_neighborhood.txt example_gene_importance_0.5.txt example_diffusion_kernel_0.01.txt; do
  [ -s "$run_dir/$f" ] || fail "the example run did not write $f"
done
grep 'gene modules in total' "$scratch/run.log" || fail "the example run did not report its modules"

step "the installed Python package"
(cd "$run_dir" && /usr/bin/python3 -c '
import sys, tavenor
network = tavenor.read_network(sys.argv[1])
modules = tavenor.cluster(network, tavenor.diffusion_kernel(network), tavenor.importance(network,
    tavenor.read_gene_list(sys.argv[2])), tavenor.read_gene_list(sys.argv[2]), size=30)
print(f"import tavenor from {tavenor.__file__}: {len(modules)} modules")' \
  "$root/examples/network.tsv" "$root/examples/gene_list.tsv") ||
  fail "the installed Python package does not work"

step "the installed tavenor-plot"
(cd "$run_dir" &&
  tavenor-plot neighborhood example_neighborhood.txt -o example_neighborhood &&
  tavenor-plot modules example_modules_30_0.1.txt example_genes_30_0.1.txt \
    --importance example_gene_importance_0.5.txt -o example_modules_30_0.1) ||
  fail "the installed tavenor-plot failed (it needs python3-matplotlib and python3-networkx)"
for f in example_neighborhood example_modules_30_0.1; do
  for ext in png svg; do
    [ -s "$run_dir/$f.$ext" ] || fail "tavenor-plot did not write $f.$ext"
  done
done
echo "pictures: example_neighborhood.png/.svg, example_modules_30_0.1.png/.svg"

step "the man page"
if command -v man >/dev/null; then
  page=$(man -w tavenor 2>/dev/null) || fail "man -w tavenor finds no page"
else
  page=/usr/share/man/man1/tavenor.1
  [ -f "$page" ] || fail "$page is missing"
fi
echo "$page"

ok_message="package built, installed, used and removed"
