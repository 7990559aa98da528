#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need.
# Usage: install-deps.sh [--tests]
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config binutils libgtest-dev)
if [[ "${1:-}" == "--tests" ]]; then
  packages+=(g++-mingw-w64-x86-64-posix)
fi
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
