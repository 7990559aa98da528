#!/usr/bin/env bash
# The tools against a server that misbehaves, one way at a time (the local
# vault server's faults): a listing or a download cut off without a stated
# length, a connection closed before any byte of the answer, an answer that
# is no JSON, and a server that hangs in the middle of an answer. For each
# way and each tool (arv, arvfs, a read through arvfs mount when /dev/fuse is
# there) a table row: the exit status, the time taken, the first line the
# user read, and what was left in the target folder.
# Usage: hostile_front.sh BUILD_DIR [--no-stall]   (the stall rows take a minute each)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=$(realpath "${1:-build/release}")
stall=1
[[ ${2:-} == --no-stall ]] && stall=
work=$(mktemp -d)
server= mounted=
cleanup() {
  if [[ -n "$mounted" ]]; then fusermount3 -u "$work/mnt" 2> /dev/null || true; wait "$mounted" 2> /dev/null || true; fi
  if [[ -n "$server" ]]; then kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/mnt" "$work/run"
chmod 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run TMPDIR=$work
BENCH_SESSION_LINES=$'"Domain"="SYSTEM"\r\n"AccessCodeTimeout"=dword:00000e10\r\n' bench_server "$build" "$work"
fault() { curl -sk -X POST "$url/__control/faults" -d "$1" > /dev/null; }
clear_faults() { curl -sk -X DELETE "$url/__control/faults" > /dev/null; }
office='/Dev/Office (Admin)'
mount_ok=
if [[ -e /dev/fuse ]] && command -v fusermount3 > /dev/null; then
  setsid "$build/arvfs" --plugin "$build/arcavel.wfx" --answer '' --answer '' --answer demo --answer 1234 \
    mount --session Dev "$work/mnt" < /dev/null > /dev/null 2> "$work/mount.err" &
  mounted=$!
  for _ in $(seq 400); do mountpoint -q "$work/mnt" && break; sleep 0.05; done
  mountpoint -q "$work/mnt" && mount_ok=1
fi

# row MODE TOOL TARGET-DIR COMMAND...: runs the command, prints its row.
row() {
  local mode=$1 tool=$2 dir=$3
  shift 3
  rm -rf "$dir"
  mkdir -p "$dir"
  local start rc=0
  start=$(date +%s%N)
  "$@" > "$work/out" 2> "$work/err" < /dev/null || rc=$?
  local ms=$(( ($(date +%s%N) - start) / 1000000 ))
  local said left
  said=$(grep -v '^\s*$' "$work/err" | head -1 | cut -c1-110)
  [[ -z "$said" ]] && said="(nothing; $(wc -l < "$work/out") line(s) listed)"
  left=$(find "$dir" -type f -printf '%f %s B, ' | sed 's/, $//')
  printf '| %s | %s | %s | %d.%01d s | %s | %s |\n' "$mode" "$tool" "$rc" $((ms / 1000)) $(((ms % 1000) / 100)) \
    "${said//|/\\|}" "${left:-nothing}"
}
arv_() { ARV_PASSWORD=demo ARV_ACCESS_CODE=1234 "$build/arv" --url "$url" --user Admin --pin "$pin" "$@"; }
arvfs_() { "$build/arvfs" --plugin "$build/arcavel.wfx" --answer '' --answer '' --answer demo --answer 1234 "$@"; }
listing_rows() { # MODE FAULT
  fault "$2"; row "$1" "arv records" "$work/t" arv_ records 1
  fault "$2"; row "$1" "arvfs ls" "$work/t" arvfs_ ls "$office"
  if [[ -n "$mount_ok" ]]; then
    sleep 1.1
    fault "$2"; row "$1" "ls (mount)" "$work/t" ls "$work/mnt$office"
  fi
  clear_faults
}
download_rows() { # MODE FAULT
  fault "$2"; row "$1" "arv download" "$work/t" arv_ download 12 "$work/t/contract.txt"
  fault "$2"; row "$1" "arvfs get" "$work/t" arvfs_ get "$office/contract.txt" "$work/t/contract.txt"
  if [[ -n "$mount_ok" ]]; then
    sleep 1.1
    fault "$2"; row "$1" "cat (mount)" "$work/t" sh -c 'cat "$1" > "$2"' - "$work/mnt$office/contract.txt" "$work/t/contract.txt"
  fi
  clear_faults
}

echo "| the server | tool | exit | time | the user read | left in the target folder |"
echo "|---|---|---|---|---|---|"
listing_rows "listing cut, no length" '{"method":"GET","path":"safe/boxes/1/records","framing":"none","dropAfter":300}'
listing_rows "listing closed before a byte" '{"method":"GET","path":"safe/boxes/1/records","framing":"none","dropAfter":0}'
listing_rows "listing not JSON" '{"method":"GET","path":"safe/boxes/1/records","status":200,"contentType":"text/html","body":"<html>maintenance</html>"}'
download_rows "download cut, no length" '{"method":"POST","path":"safe/records/12/download/file","framing":"none","dropAfter":40}'
download_rows "download cut, length stated" '{"method":"POST","path":"safe/records/12/download/file","dropAfter":40}'
if [[ -n "$stall" ]]; then
  listing_rows "listing hangs" '{"method":"GET","path":"safe/boxes/1/records","dropAfter":0,"holdMs":150000}'
  download_rows "download hangs after 40 bytes" '{"method":"POST","path":"safe/records/12/download/file","dropAfter":40,"holdMs":150000}'
fi
