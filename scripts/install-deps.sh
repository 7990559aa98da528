#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need.
# Usage: install-deps.sh [--tests] [--fuzz] [--bench] [--package]
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config binutils openssl curl python3 libgtest-dev libssl-dev libcurl4-openssl-dev libx11-dev
  libfltk1.3-dev libxrender-dev libxcursor-dev libxfixes-dev libxext-dev libxft-dev libfontconfig-dev libxinerama-dev help2man libpugixml-dev
  libfuse3-dev fuse3)
for option in "$@"; do
  case "$option" in
    --tests) packages+=(g++-mingw-w64-x86-64-posix dpkg-dev lintian googletest wine wine64 xvfb xclip gdb
      doublecmd-gtk openbox xdotool x11-utils imagemagick python3-tk tesseract-ocr) ;;
    --fuzz) packages+=(clang libfuzzer-14-dev libclang-rt-14-dev) ;;
    --bench) packages+=(libbenchmark-dev) ;;
    --package) packages+=(dpkg-dev lintian) ;;
    *) echo "unknown option $option" >&2; exit 2 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -o DPkg::Lock::Timeout=300 -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}"
fi
