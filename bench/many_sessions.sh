#!/usr/bin/env bash
# Starting the plugin on a settings file of many saved sessions: arvfs lists
# the sessions folder (the plugin loads every session, and writes the
# settings back as it ends) for N sessions, with the wall time and peak
# memory of each size; a loading that grows with the number of sessions
# (not with its square) shows as a time per session that stays level.
# Usage: many_sessions.sh BUILD_DIR [N...]   (e.g. build/release 2000 16000 150000)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=$(realpath "${1:-build/release}")
shift || true
sizes=("$@")
(( ${#sizes[@]} )) || sizes=(2000 16000 150000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ARCAVEL_REGISTRY_HKCU=$work/user.reg ARCAVEL_REGISTRY_HKLM=$work/none.reg
printf '%10s %10s %10s %14s %12s\n' sessions "file MB" "seconds" "µs/session" "peak MiB"
for n in "${sizes[@]}"; do
  python3 - "$n" "$ARCAVEL_REGISTRY_HKCU" "$settings_header" "$settings_key" <<'PY'
import sys
n, path, header, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
with open(path, "w", newline="") as f:
    f.write(header + "\r\n\r\n")
    f.write('[%s]\r\n"AccessCodeTimeout"=dword:0000012c\r\n\r\n' % key)
    for i in range(n):
        f.write('[%s\\Sessions\\S%06d]\r\n"URL"="https://h%d.example"\r\n\r\n' % (key, i, i))
PY
  size=$(stat -c %s "$ARCAVEL_REGISTRY_HKCU")
  /usr/bin/time -f '%e %M' -o "$work/time" "$build/arvfs" --plugin "$build/arcavel.wfx" ls / > "$work/out" 2> /dev/null
  read -r seconds kib < "$work/time"
  listed=$(( $(wc -l < "$work/out") - 1 ))
  [[ $listed -eq $n ]] || { echo "listed $listed sessions of $n"; exit 1; }
  printf '%10d %10.1f %10.2f %14.1f %12d\n' "$n" "$(echo "$size / 1000000" | bc -l)" "$seconds" \
    "$(echo "$seconds * 1000000 / $n" | bc -l)" "$((kib / 1024))"
done
