#!/usr/bin/env bash
# A large file through the plugin (arvfs put and get: load, sign-in, listing,
# the transfer) next to curl on the same endpoints of the same local vault
# server, in the same run: wall time and peak memory of each, and the ratios.
# Usage: plugin_large_file.sh BUILD_DIR [SIZE_MIB] [RUNS]   (e.g. build/release 1024 3)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=${1:-build/release} size=${2:-1024} runs=${3:-3}
work=$(mktemp -d)
server=
trap 'devserver_stop; rm -rf "$work"' EXIT
bench_server "$build" "$work"
export TMPDIR=$work
head -c "$((size * 1024 * 1024))" /dev/urandom > "$work/big.bin"

measure() { # file command...: appends "seconds peak-KiB"
  local out=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" < /dev/null > "$work/stdout" 2> "$work/stderr" || { cat "$work/stderr"; exit 1; }
  cat "$work/time" >> "$out"
}
arvfs=("$build/arvfs" --plugin "$build/arcavel.wfx" --answer '' --answer '' --answer demo --answer 1234)

curl -sk -c "$work/jar" -X POST "$url/api/login" -d 'login=SYSTEM%5CAdmin&password=demo' > /dev/null
# The record curl uploads into (the plugin adds its own).
curl -sk -b "$work/jar" -H 'Content-Type: application/json' -d '{"template":"file","name":"curl.bin","attributes":{"file":"curl.bin"}}' \
  "$url/safe/boxes/1/records" > "$work/added.json"
id=$(sed 's/[^0-9]//g' "$work/added.json")
for run in $(seq "$runs"); do
  measure "$work/put" "${arvfs[@]}" put --overwrite "$work/big.bin" "/Dev/Office (Admin)/big.bin"
  measure "$work/get" "${arvfs[@]}" get --overwrite "/Dev/Office (Admin)/big.bin" "$work/big.out"
  cmp -s "$work/big.bin" "$work/big.out" || { echo "arvfs round trip: DIFFERENT"; exit 1; }
  rm -f "$work/big.out"
  measure "$work/curl-put" curl -sk -b "$work/jar" -H 'ARV-Access-Code: 1234' \
    -F "file=@$work/big.bin;type=application/octet-stream" "$url/safe/records/$id/upload/file"
  measure "$work/curl-get" curl -sk -b "$work/jar" -H 'ARV-Access-Code: 1234' -X POST \
    "$url/safe/records/$id/download/file" -d 'ARV-Access-Code=1234' -o "$work/big.curl"
  cmp -s "$work/big.bin" "$work/big.curl" || { echo "curl download: DIFFERENT"; exit 1; }
  rm -f "$work/big.curl"
done
report() { # label plugin-file curl-file
  local p c prss crss
  p=$(cut -d' ' -f1 < "$2" | median); c=$(cut -d' ' -f1 < "$3" | median)
  prss=$(cut -d' ' -f2 < "$2" | sort -n | tail -1); crss=$(cut -d' ' -f2 < "$3" | sort -n | tail -1)
  printf '%s %d MiB: arvfs %.2f s (peak %.1f MiB), curl %.2f s (peak %.1f MiB); time %.2fx, memory %.2fx (median of %d)\n' \
    "$1" "$size" "$p" "$(echo "$prss / 1024" | bc -l)" "$c" "$(echo "$crss / 1024" | bc -l)" \
    "$(echo "$p / $c" | bc -l)" "$(echo "$prss / $crss" | bc -l)" "$runs"
}
echo "round trips byte-identical"
report "put" "$work/put" "$work/curl-put"
report "get" "$work/get" "$work/curl-get"
