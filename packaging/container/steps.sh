#!/bin/sh
# The container's install and build steps, the same for the Dockerfile, the Apptainer
# definition and scripts/test-container.sh (which runs them in a chroot of the same Debian):
#   steps.sh build SOURCE   installs the build packages from Debian, then builds tavenor from
#                           SOURCE and installs it under /usr/local
#   steps.sh runtime        installs the libraries the program loads (and ps, which workflow
#                           managers read a task's use of resources with), nothing else
# Nothing is fetched but Debian's packages.
set -eu

build_packages="g++ make cmake pkg-config libeigen3-dev libopenblas-dev liblapack-dev libisal-dev zlib1g-dev"
runtime_packages="libopenblas0-pthread libgomp1 libisal2 zlib1g procps"

install_packages() {
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $1
  apt-get clean
  rm -rf /var/lib/apt/lists/*
}

case "${1:-}" in
  build)
    source=${2:?usage: steps.sh build SOURCE}
    install_packages "$build_packages"
    jobs=$(nproc)
    [ "$jobs" -gt 4 ] && jobs=4
    # The program alone: no tests, benchmarks, MPI or Python package.
    cmake -S "$source" -B /tmp/tavenor-build -DCMAKE_BUILD_TYPE=Release -DTAVENOR_BUILD_TESTS=OFF \
      -DTAVENOR_BUILD_BENCH=OFF -DTAVENOR_MPI=OFF -DTAVENOR_PYTHON=OFF
    cmake --build /tmp/tavenor-build -j "$jobs"
    cmake --install /tmp/tavenor-build --prefix /usr/local --strip
    /usr/local/bin/tavenor --version
    ;;
  runtime)
    install_packages "$runtime_packages"
    ;;
  *)
    echo "usage: steps.sh build SOURCE | steps.sh runtime" >&2
    exit 2
    ;;
esac
