#!/usr/bin/env bash
# Installs the Debian packages the project needs. Idempotent: only packages
# that are missing are installed.
#   bash scripts/setup.sh           everything: the build, the tests, the
#                                   comparison solvers, the sanitizers and the
#                                   fuzz targets
#   bash scripts/setup.sh example   only what building the library and the
#                                   example host program needs
#   bash scripts/setup.sh bench     everything, and the conic peers the
#                                   benchmark scripts of tools/bench compare with
set -euo pipefail
# Building the library: compiler, build tools, the code generators' Python
# and the libraries it links; the JDK builds the Java bridge (jni.h, the jar);
# OpenSSL secures the TCP links of the transport library built beside it.
LIBRARY_PKGS=(
  g++ cmake ninja-build python3
  zlib1g-dev libbz2-dev libexpat1-dev libicu-dev libopenblas-dev
  openjdk-17-jdk-headless
  libssl-dev
)
# The tests on top: GoogleTest, benchmarks, compression tools, clang for the
# fuzz targets, comparison solvers and reference orderings, the build cache,
# an MPI for the job that builds its machines from its own processes, and
# the network tools of the tests that take a link down.
TEST_PKGS=(
  ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  gzip bzip2 clang libclang-rt-14-dev
  glpk-utils coinor-clp coinor-cbc
  libsuitesparse-dev libmetis-dev
  openssl
  openmpi-bin libopenmpi-dev
  iproute2
)
# Only the benchmarks read these (no test does), so a test run does not
# install them.
BENCH_PKGS=(
  python3-cvxopt r-cran-ecosolver
)
case "${1:-all}" in
  example) PKGS=("${LIBRARY_PKGS[@]}") ;;
  all) PKGS=("${LIBRARY_PKGS[@]}" "${TEST_PKGS[@]}") ;;
  bench) PKGS=("${LIBRARY_PKGS[@]}" "${TEST_PKGS[@]}" "${BENCH_PKGS[@]}") ;;
  *)
    echo "usage: $0 [example|bench]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
