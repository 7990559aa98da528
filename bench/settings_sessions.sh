#!/usr/bin/env bash
# What starting and unloading the plugin costs with many saved sessions that
# lack their numbers (each is completed and written back at unload): time,
# peak memory and how often the settings file was replaced.
# Usage: settings_sessions.sh BUILD_DIR [SESSIONS]   (e.g. build/release 1000)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=${1:-build/release} count=${2:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  printf '%s\r\n; sessions for the benchmark\r\n' "$settings_header"
  for i in $(seq "$count"); do
    printf '\r\n[%s\\Sessions\\Session%04d]\r\n"URL"="https://vault%d.example"\r\n' "$settings_key" "$i" "$i"
  done
} > "$work/registry.reg"
export ARCAVEL_REGISTRY_HKCU=$work/registry.reg ARCAVEL_REGISTRY_HKLM=$work/none.reg
inode() { stat -c %i "$work/registry.reg"; }
before=$(inode)
/usr/bin/time -f "%M %e" -o "$work/time" "$build/arvfs" --plugin "$build/arcavel.wfx" ls / > "$work/listing"
read -r rss secs < "$work/time"
listed=$(grep -c '<ARV>' "$work/listing")
complete=$(grep -c '"Encrypt Files"=dword:00000001' "$work/registry.reg")
printf '%d sessions: listed %d, %.2f s, peak RSS %.1f MiB, %d of them completed in the file (%s)\n' \
  "$count" "$listed" "$secs" "$(echo "$rss / 1024" | bc -l)" "$complete" \
  "$([[ $(inode) != "$before" ]] && echo "file replaced" || echo "file untouched")"
