#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the MEX plug-ins need.
# Idempotent: asks apt only when a package is missing, and updates its lists once.
set -euo pipefail

packages=(
  cmake g++ ninja-build make pkg-config
  clang libclang-rt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenblas-dev liblapack-dev gfortran
  octave liboctave-dev
  libeigen3-dev
  libhypre-dev
  python3 python3-numpy python3-scipy
  python3-biosig libgdf-dev libboost-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
