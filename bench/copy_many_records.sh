#!/usr/bin/env bash
# Copying many small file records out in one operation through the plugin
# (arvfs cpout of every record of a box into a folder), against curl making
# the same requests the plugin made, over one kept-alive connection. Prints
# the requests per record, the median wall time of each and the ratio.
# Usage: copy_many_records.sh BUILD_DIR [RECORDS] [RUNS]   (e.g. build/release 1000 3)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=${1:-build/release} records=${2:-1000} runs=${3:-3}
work=$(mktemp -d)
server=
trap '[[ -n "$server" ]] && kill "$server" 2>/dev/null; wait 2>/dev/null; [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"' EXIT

python3 - "$records" > "$work/vault.json" <<'PY'
import json, sys
n = int(sys.argv[1])
records = [{"id": 100 + i, "box": 1, "content": "aGVsbG8=",
            "json": {"template": "file", "name": f"note{i}", "attributes": {"file": f"note{i}.txt"}}}
           for i in range(n)]
json.dump({"boxes": [{"id": 1, "name": "Many", "group": False, "parentId": 0, "owner": "SYSTEM\\Admin",
                      "acl": "RMCD"}], "records": records}, sys.stdout)
PY
bench_server "$build" "$work" --data "$work/vault.json"
box='/Dev/Many (Admin)'
paths=()
for i in $(seq 0 $((records - 1))); do paths+=("$box/note$i.txt"); done

plugin_run() {
  rm -rf "$work/out"; mkdir -p "$work/out"
  : > "$work/access.log"
  local start end
  start=$(date +%s%N)
  "$build/arvfs" --plugin "$build/arcavel.wfx" --answer '' --answer '' --answer demo --answer 1234 \
    cpout "${paths[@]}" "$work/out" < /dev/null > "$work/cpout.log" 2>&1 || true
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}
# The same requests, in the same order, over one connection (curl keeps it
# alive between the URLs of one call), the sign-in first: a record read with
# the access code as the plugin sends it, each file's download with the code
# in its form and written to a file of its own, as the plugin writes it.
curl_run() {
  local start end
  rm -rf "$work/curl-out"; mkdir -p "$work/curl-out"
  # One block per request ("next" starts the next one with its own method).
  grep -v '^POST /api/login\|/__control/' "$work/requests" |
    awk -v u="$url" -v c="$work/cookies" -v o="$work/curl-out" 'NR > 1 {print "next"}
      {print "url = \"" u $2 "\"\nrequest = \"" $1 "\"\ncookie = \"" c "\"\ninsecure\nsilent\nfail"
       if ($2 ~ /^\/safe\/records\/[0-9]+$/) print "header = \"ARV-Access-Code: 1234\"\noutput = \"/dev/null\""
       else if ($2 ~ /download\/file$/) { split($2, p, "/"); print "header = \"ARV-Access-Code: 1234\"\ndata = \"ARV-Access-Code=1234\"\noutput = \"" o "/" p[4] ".txt\"" }
       else print "output = \"/dev/null\""}' \
    > "$work/curl.cfg"
  start=$(date +%s%N)
  curl -sk -c "$work/cookies" -o /dev/null -d 'username=Admin&domain=SYSTEM&password=demo' "$url/api/login"
  curl -K "$work/curl.cfg" || echo "curl: a request failed" >&2
  end=$(date +%s%N)
  echo "scale=3; ($end - $start) / 1000000000" | bc
}

plugin_run > /dev/null  # warm-up, and the requests the plugin makes
cp "$work/access.log" "$work/requests"
copied=$(ls "$work/out" | wc -l)
per_record=$(echo "scale=2; $(grep -cv '/__control/' "$work/requests") / $records" | bc)
: > "$work/plugin"; : > "$work/curl"
for _ in $(seq "$runs"); do
  plugin_run >> "$work/plugin"
  curl_run >> "$work/curl"
done
p=$(median < "$work/plugin") c=$(median < "$work/curl")
[[ $(ls "$work/curl-out" | wc -l) -eq $copied ]] || echo "curl wrote $(ls "$work/curl-out" | wc -l) files" >&2
printf '%d of %d records copied out: %s requests per record; arvfs cpout %.3f s, curl (same requests, one connection) %.3f s, ratio %.2f (median of %d)\n' \
  "$copied" "$records" "$per_record" "$p" "$c" "$(echo "$p / $c" | bc -l)" "$runs"
