#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the example need.
# Idempotent: only packages that are missing are installed.
set -euo pipefail
PKGS=(
  g++ cmake ninja-build ccache python3 pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libbz2-dev libexpat1-dev libicu-dev libopenblas-dev
  gzip bzip2 clang libclang-rt-14-dev
  glpk-utils coinor-clp
  libsuitesparse-dev libmetis-dev
  openssl
)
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
