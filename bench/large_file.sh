#!/usr/bin/env bash
# Peak memory of arv moving a large file to and from the local vault server,
# next to curl on the same endpoints in the same run.
# Usage: large_file.sh BUILD_DIR [SIZE_MIB]   (e.g. build/release 1024)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=${1:-build/release} size=${2:-1024}
work=$(mktemp -d)
server=
trap 'devserver_stop; rm -rf "$work"' EXIT
devserver_start "$build/arcavel-devserver" "$work"
export ARV_URL=$url ARV_PASSWORD=demo ARV_ACCESS_CODE=1234
head -c "$((size * 1024 * 1024))" /dev/urandom > "$work/big.bin"

measure() { # label command...
  /usr/bin/time -f "%M %e" -o "$work/time" "${@:2}" > "$work/out" 2> "$work/err" || { cat "$work/err"; exit 1; }
  read -r rss secs < "$work/time"
  printf '%-22s peak RSS %8.1f MiB   %6.2f s\n' "$1" "$(echo "$rss / 1024" | bc -l)" "$secs"
}

measure "arv upload" "$build/arv" --user Admin --insecure upload 1 "$work/big.bin" --name big
id=$(cat "$work/out")
measure "arv download" "$build/arv" --user Admin --insecure download "$id" "$work/big.arv"
cmp -s "$work/big.bin" "$work/big.arv" && echo "arv round trip: identical" || { echo "arv round trip: DIFFERENT"; exit 1; }

curl -sk -c "$work/jar" -X POST "$url/api/login" -d 'login=SYSTEM%5CAdmin&password=demo' > /dev/null
measure "curl download" curl -sk -b "$work/jar" -H 'ARV-Access-Code: 1234' -X POST "$url/safe/records/$id/download/file" \
  -d 'ARV-Access-Code=1234' -o "$work/big.curl"
cmp -s "$work/big.bin" "$work/big.curl" && echo "curl download: identical" || echo "curl download: DIFFERENT"
measure "curl upload" curl -sk -b "$work/jar" -H 'ARV-Access-Code: 1234' -F "file=@$work/big.bin;type=application/octet-string" \
  "$url/safe/records/$id/upload/file"
