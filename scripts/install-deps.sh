#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages each part of the project needs.
#   install-deps.sh [--check] [release|clang|fuzz|demo|bench|readme|farm|pictures|view]...
# Installs what is missing (as root; `make test` and `make demo` do this), or with --check only
# names what is missing and fails. With no part named: all of them.
set -euo pipefail

check_only=false
if [ "${1:-}" = --check ]; then check_only=true; shift; fi
[ $# -gt 0 ] || set -- release clang fuzz demo bench readme farm pictures view

packages=()
for part in "$@"; do
  case $part in
    release) packages+=(cmake ninja-build g++ make binutils pkg-config libgtest-dev libgmock-dev
                        libbenchmark-dev libopenimageio-dev openimageio-tools nlohmann-json3-dev
                        libmuparser-dev libmicrohttpd-dev libopenexr-dev) ;;
    clang) packages+=(clang) ;;                                        # the tree built with clang too
    fuzz) packages+=(cmake ninja-build make clang libclang-rt-dev) ;;  # libFuzzer
    demo) packages+=(openimageio-tools fonts-dejavu-core python3-skimage) ;;  # the contact sheet's labels, a photograph
    bench) packages+=(openimageio-tools time) ;;                       # peak memory, vs-transcode
    readme) packages+=(openimageio-tools ffmpeg curl) ;;               # the README's commands, run by the tests
    farm) packages+=(slurm-wlm munge openimageio-tools iproute2) ;;    # the render farm's tests: a real Slurm, a cluster in namespaces
    pictures) packages+=(imagemagick-6-doc python3-skimage) ;;         # real pictures for the tests to render
    view) packages+=(chromium chromium-driver python3-selenium openimageio-tools) ;;  # iophost view's page in a real browser
    *) echo "install-deps.sh: no part '$part' (release, clang, fuzz, demo, bench, readme, farm, pictures, view)" >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if $check_only || [ "$(id -u)" -ne 0 ]; then
  echo "Slatfall needs these Debian packages for $*; install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  echo "(or run make test or make demo as root, which install them)" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
