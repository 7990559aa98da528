#!/usr/bin/env bash
# Builds the Debian packages from this checkout: the release build, then
# CPack's DEB generator (arcavel and arcavel-devserver, version from the
# project). Prints the packages' paths on its last lines.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --package
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
rm -rf build/release/packages
(cd build/release && cpack -G DEB > cpack.log 2>&1) || { cat build/release/cpack.log; exit 1; }
ls "$PWD"/build/release/packages/*.deb
