#!/usr/bin/env bash
# Builds everything and runs every test: the release build (its tests, then
# the checks on a display: Double Commander under Xvfb), the ASan + UBSan
# build, the Debian packages installed and tried (Double Commander too),
# every fuzz target for a short fixed time (clang, libFuzzer), and the
# Windows x64 DLL with its checks, its unit tests and the end-to-end suites
# labelled "wine" under Wine.
# ARCAVEL_JOBS: how many compilers and tests run at once (default: nproc).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests --fuzz

jobs=${ARCAVEL_JOBS:-$(nproc)}
started=$(date +%s)
for preset in release asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  if [[ $preset == release ]]; then
    # The checks that need a display (label host) come next, on their own.
    ctest --preset release -j "$jobs" -LE host
    echo "=== release: the checks on a display (label host), one at a time"
    start=$(date +%s)
    ctest --preset release -L host
    echo "the checks on a display took $(( $(date +%s) - start )) s"
  else
    # No Double Commander check here (a host without the sanitizers cannot
    # load a plugin built with them); the clipboard check on Xvfb runs.
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --preset asan -j "$jobs"
  fi
done

echo "=== the Debian packages from the release build: installed, browsed, registered (Double Commander too), removed"
rm -rf build/release/packages
(cd build/release && cpack -G DEB > cpack.log 2>&1) || { cat build/release/cpack.log; exit 1; }
bash tests/e2e/installed_package.sh build/release/packages .

echo "=== fuzz: the libFuzzer targets, 3000 runs each from a fixed seed"
start=$(date +%s)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
FUZZ_RUNS=3000 bash scripts/fuzz.sh 60
echo "fuzz build and runs took $(( $(date +%s) - start )) s"

echo "=== Windows x64: OpenSSL and libcurl (cached by version), the DLL and arvfs.exe"
start=$(date +%s)
ARCAVEL_WIN_DEPS=$(bash scripts/build-win-deps.sh | tail -1)
export ARCAVEL_WIN_DEPS
echo "dependencies ready in $(( $(date +%s) - start )) s"
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
echo "=== Windows x64: the DLL's interface, and the Windows checks under Wine"
bash tests/e2e/win_dll.sh build/win64/Arcavel.wfx64 build/win64/Arcavel-*-win64.zip
bash tests/e2e/wine_windows.sh build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver \
  build/win64
echo "=== Windows x64: the end-to-end suites labelled wine, with arvfs.exe under Wine"
# The suites' scripts, as the release build registered them with ctest.
suites=$(ctest --test-dir build/release -L wine --show-only=json-v1 | python3 -c '
import json, sys
for test in json.load(sys.stdin)["tests"]:
    print(next(part for part in test["command"] if part.endswith(".sh")))')
if [[ -z "$suites" ]]; then echo "no test labelled wine in build/release"; exit 1; fi
for suite in $suites; do
  echo "--- $(basename "$suite" .sh) under Wine"
  start=$(date +%s)
  timeout 1200 bash "$suite" build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver
  echo "($(basename "$suite" .sh) under Wine took $(( $(date +%s) - start )) s)"
done
echo "=== all tests passed in $(( $(date +%s) - started )) s"
