#!/usr/bin/env bash
# Listing a box of many records through the plugin, against fetching the same
# listing with curl: the local vault server holds one box of N records (every
# listed kind, a fifth of them files), arvfs lists it (load, sign-in, root,
# box) and curl signs in and fetches the box's record list. Prints the median
# wall time of each over several runs, the plugin's peak memory and the ratio.
# With --root the vault holds N safe boxes (a tenth of them groups, half of
# the rest inside them) and the session's root is listed and fetched instead.
# Usage: browse_big_box.sh [--root] BUILD_DIR [RECORDS] [RUNS]   (e.g. build/release 20000 5)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
root=
if [[ "${1:-}" == --root ]]; then root=1; shift; fi
build=${1:-build/release} records=${2:-20000} runs=${3:-5}
work=$(mktemp -d)
server=
trap '[[ -n "$server" ]] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

python3 "$(dirname "$0")/big_vault.py" "$records" ${root:+--root} > "$work/vault.json"
bench_server "$build" "$work" --data "$work/vault.json"

listed_path='/Dev/Big (Admin)' fetched_path='safe/boxes/1/records?fileInfo=true'
if [[ -n "$root" ]]; then listed_path='/Dev' fetched_path='safe/boxes'; fi
# The wall time to the millisecond (time's own figure has ten), and the peak memory.
plugin_run() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/time" "$build/arvfs" --plugin "$build/arcavel.wfx" \
    --answer '' --answer '' --answer demo ls "$listed_path" < /dev/null > "$work/listing"
  end=$(date +%s%N)
  echo "$(echo "scale=3; ($end - $start) / 1000000000" | bc) $(cat "$work/time")"
}
curl_run() {
  local start end
  start=$(date +%s%N)
  curl -sk -c "$work/cookies" -o /dev/null -d 'username=Admin&domain=SYSTEM&password=demo' "$url/api/login"
  curl -sk -b "$work/cookies" -o "$work/body.json" "$url/$fetched_path"
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}


plugin_run > /dev/null  # warm-up (the server's first answer of this size)
: > "$work/plugin" ; : > "$work/curl"
for _ in $(seq "$runs"); do
  plugin_run >> "$work/plugin"
  curl_run >> "$work/curl"
done
listed=$(grep -vc 'Help & Logout' "$work/listing")
p=$(cut -d' ' -f1 < "$work/plugin" | median)
rss=$(cut -d' ' -f2 < "$work/plugin" | sort -n | tail -1)
c=$(median < "$work/curl")
what=records
[[ -n "$root" ]] && what="root entries"
printf "%d $what (%s MiB of JSON): arvfs ls %.3f s (peak RSS %.1f MiB), curl sign-in + fetch %.3f s, ratio %.2f (median of %d)\n" \
  "$listed" "$(echo "scale=2; $(stat -c %s "$work/body.json") / 1048576" | bc)" "$p" "$(echo "$rss / 1024" | bc -l)" \
  "$c" "$(echo "$p / $c" | bc -l)" "$runs"
