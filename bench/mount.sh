#!/usr/bin/env bash
# arvfs mount next to curl on the same local vault server, in the same run:
# cat of a large file record through the mount against curl downloading it,
# and ls -l of a box of many records against curl signing in and fetching
# its listing. Pairs alternate; medians, the ratios and the mount's peak
# memory are printed. Needs /dev/fuse and fusermount3.
# Usage: mount.sh BUILD_DIR [SIZE_MIB] [RECORDS] [RUNS]   (e.g. build/release 1024 20000 5)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=$(realpath "${1:-build/release}") size=${2:-1024} records=${3:-20000} runs=${4:-5}
work=$(mktemp -d)
server= mounted=
stop() {
  if [[ -n "$mounted" ]]; then fusermount3 -u "$work/mnt" 2> /dev/null || true; wait "$mounted" 2> /dev/null || true; fi
  if [[ -n "$server" ]]; then kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; fi
  mounted= server=
}
trap 'stop; rm -rf "$work"' EXIT
mkdir -p "$work/mnt" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run TMPDIR=$work
seconds() { # command...: the wall time in seconds
  local start end
  start=$(date +%s%N)
  "$@"
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
start_server() { # devserver options...
  # The access code lasts the whole run.
  BENCH_SESSION_LINES=$'"Domain"="SYSTEM"\r\n"AccessCodeTimeout"=dword:00000e10\r\n' bench_server "$build" "$work" "$@"
  curl -sk -c "$work/jar" -X POST "$url/api/login" -d 'login=SYSTEM%5CAdmin&password=demo' > /dev/null
}
mount_vault() {
  setsid "$build/arvfs" --plugin "$build/arcavel.wfx" --answer '' --answer '' --answer demo --answer 1234 \
    mount --session Dev "$work/mnt" < /dev/null > /dev/null 2> "$work/mount.err" &
  mounted=$!
  for _ in $(seq 400); do mountpoint -q "$work/mnt" && return 0; sleep 0.05; done
  cat "$work/mount.err"; exit 1
}
peak_kib() { awk '/^VmHWM:/ {print $2}' "/proc/$mounted/status"; }

# ---- A large file record: cat through the mount, curl's download.
start_server
head -c "$((size * 1024 * 1024))" /dev/urandom > "$work/big.bin"
curl -sk -b "$work/jar" -H 'Content-Type: application/json' \
  -d '{"template":"file","name":"big","attributes":{"file":"big.bin"}}' "$url/safe/boxes/1/records" > "$work/added.json"
id=$(sed 's/[^0-9]//g' "$work/added.json")
curl -sk -b "$work/jar" -H 'ARV-Access-Code: 1234' -F "file=@$work/big.bin;type=application/octet-stream" \
  "$url/safe/records/$id/upload/file" > /dev/null
mount_vault
record="$work/mnt/Dev/Office (Admin)/big.bin"
cmp -s "$work/big.bin" "$record" || { echo "cat through the mount: DIFFERENT"; exit 1; }
rm -f "$work/big.bin"
: > "$work/cat"; : > "$work/curl-get"
for _ in $(seq "$runs"); do
  seconds sh -c 'cat "$1" > /dev/null' - "$record" >> "$work/cat"
  seconds curl -sk -b "$work/jar" -H 'ARV-Access-Code: 1234' -X POST "$url/safe/records/$id/download/file" \
    -d 'ARV-Access-Code=1234' -o /dev/null >> "$work/curl-get"
done
cat_peak=$(peak_kib)
stop
c=$(median < "$work/cat") g=$(median < "$work/curl-get")
printf 'cat of a %d MiB record through the mount %.2f s, curl download %.2f s: %.2fx (median of %d; mount peak RSS %.1f MiB)\n' \
  "$size" "$c" "$g" "$(echo "$c / $g" | bc -l)" "$runs" "$(echo "$cat_peak / 1024" | bc -l)"

# ---- A box of many records (every listed kind, a fifth of them files):
# ls -l through the mount, curl signing in and fetching the listing.
python3 "$(dirname "$0")/big_vault.py" "$records" > "$work/vault.json"
start_server --data "$work/vault.json"
mount_vault
box="$work/mnt/Dev/Big (Admin)"
ls -l "$box" > "$work/listing"  # warm-up (the server's first answer of this size)
listed=$(($(wc -l < "$work/listing") - 1))
[[ $listed -eq $records ]] || { echo "ls -l listed $listed of $records records"; exit 1; }
curl_list() {
  curl -sk -c "$work/jar2" -o /dev/null -d 'username=Admin&domain=SYSTEM&password=demo' "$url/api/login"
  curl -sk -b "$work/jar2" -o /dev/null "$url/safe/boxes/1/records?fileInfo=true"
}
: > "$work/ls"; : > "$work/curl-list"
for _ in $(seq "$runs"); do
  seconds sh -c 'ls -l "$1" > /dev/null' - "$box" >> "$work/ls"
  seconds curl_list >> "$work/curl-list"
done
ls_peak=$(peak_kib)
stop
l=$(median < "$work/ls") k=$(median < "$work/curl-list")
printf 'ls -l of a box of %d records through the mount %.3f s, curl sign-in + listing %.3f s: %.2fx (median of %d; mount peak RSS %.1f MiB)\n' \
  "$records" "$l" "$k" "$(echo "$l / $k" | bc -l)" "$runs" "$(echo "$ls_peak / 1024" | bc -l)"
