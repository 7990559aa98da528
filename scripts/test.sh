#!/usr/bin/env bash
# Builds everything and runs every test: the release build, the ASan + UBSan
# build, and the Windows cross-compile check of the platform-neutral code.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests

jobs=$(nproc)
for preset in release asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset" -j "$jobs"
done

echo "=== mingw-w64: cross-compile check of the portable libraries"
cmake --preset mingw-check >/dev/null
cmake --build --preset mingw-check -j "$jobs"
echo "=== all tests passed"
