#!/usr/bin/env bash
# Builds everything and runs every test: the release build, the ASan + UBSan
# build, every fuzz target for a short fixed time (clang, libFuzzer), and the
# Windows x64 DLL with its checks, its unit tests and the end-to-end suites
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --tests --fuzz

jobs=$(nproc)
for preset in release asan; do
  echo "=== $preset: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset: tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --preset "$preset" -j "$jobs"
done

echo "=== the Debian packages from the release build: installed, browsed, registered, removed"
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
echo "=== Windows x64: the end-to-end suites with arvfs.exe under Wine"
bash tests/e2e/arvfs_browse.sh build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver
bash tests/e2e/arvfs_transfers.sh build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver
bash tests/e2e/arvfs_manage.sh build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver
bash tests/e2e/arvfs_renmov.sh build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver
bash tests/e2e/arvfs_server_records.sh build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver
bash tests/e2e/cli_conventions.sh build/win64/arvfs.exe build/win64/Arcavel.wfx64 build/release/arcavel-devserver
echo "=== all tests passed"
