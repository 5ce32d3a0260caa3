#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and the benchmarks need, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make binutils pkg-config
  clang libclang-rt-dev            # the fuzz build (libFuzzer)
  libgtest-dev libgmock-dev libbenchmark-dev
  libopenimageio-dev openimageio-tools nlohmann-json3-dev
  libmuparser-dev                   # knob expressions in iophost
  fonts-dejavu-core                 # labels of the demo contact sheet
  time                              # peak memory in bench/vs-transcode
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Slatfall needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
