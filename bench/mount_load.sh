#!/usr/bin/env bash
# arvfs mount under load: READERS programs read a large file record through
# the mount at once (each byte-compared with the original), while the space
# the mount's private folder takes in memory is sampled; then the mount is
# killed with SIGKILL in the middle of reads, and what it left is measured,
# and measured again after a new mount started. Needs /dev/fuse and
# fusermount3.
# Usage: mount_load.sh BUILD_DIR [SIZE_MIB] [READERS]   (e.g. build/release 200 16)
set -euo pipefail
source "$(dirname "$0")/../tests/lib/testlib.sh"
build=$(realpath "${1:-build/release}") size=${2:-200} readers=${3:-16}
work=$(mktemp -d)
server= mounted=
stop() {
  if [[ -n "$mounted" ]]; then fusermount3 -u "$work/mnt" 2> /dev/null || true; wait "$mounted" 2> /dev/null || true; fi
  if [[ -n "$server" ]]; then kill "$server" 2> /dev/null || true; wait "$server" 2> /dev/null || true; fi
  mounted= server=
}
trap 'stop; fusermount3 -u "$work/mnt" 2> /dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/mnt" "$work/shm"
# The mount's private folder on a memory file system of this run's own.
mount -t tmpfs -o size=8g,mode=700 tmpfs "$work/shm" 2> /dev/null || { echo "cannot mount a tmpfs here"; exit 1; }
trap 'stop; fusermount3 -u "$work/mnt" 2> /dev/null || true; umount "$work/shm" 2> /dev/null || true; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work/shm TMPDIR=$work
BENCH_SESSION_LINES=$'"Domain"="SYSTEM"\r\n"AccessCodeTimeout"=dword:00000e10\r\n' bench_server "$build" "$work"
curl -sk -c "$work/jar" -X POST "$url/api/login" -d 'login=SYSTEM%5CAdmin&password=demo' > /dev/null
head -c "$((size * 1024 * 1024))" /dev/urandom > "$work/big.bin"
curl -sk -b "$work/jar" -H 'Content-Type: application/json' \
  -d '{"template":"file","name":"big","attributes":{"file":"big.bin"}}' "$url/safe/boxes/1/records" > "$work/added.json"
id=$(sed 's/[^0-9]//g' "$work/added.json")
curl -sk -b "$work/jar" -H 'ARV-Access-Code: 1234' -F "file=@$work/big.bin;type=application/octet-stream" \
  "$url/safe/records/$id/upload/file" > /dev/null
mount_vault() {
  setsid "$build/arvfs" --plugin "$build/arcavel.wfx" --answer '' --answer '' --answer demo --answer 1234 \
    mount --session Dev "$work/mnt" < /dev/null > /dev/null 2> "$work/mount.err" &
  mounted=$!
  for _ in $(seq 400); do mountpoint -q "$work/mnt" && return 0; sleep 0.05; done
  cat "$work/mount.err"; exit 1
}
used_mib() { df -m --output=used "$work/shm" | tail -1 | tr -d ' '; }
record="$work/mnt/Dev/Office (Admin)/big.bin"

# ---- Many readers at once.
mount_vault
peak=0
started=$(date +%s%N)
pids=()
for r in $(seq "$readers"); do cmp -s "$work/big.bin" "$record" && echo same > "$work/r$r" || echo DIFFERENT > "$work/r$r" &
  pids+=($!); done
while kill -0 "${pids[@]}" 2> /dev/null; do
  now=$(used_mib); (( now > peak )) && peak=$now
  sleep 0.1
done
wait "${pids[@]}" || true
echo "$readers readers of a $size MiB record in $(( ($(date +%s%N) - started) / 1000000 )) ms:" \
  "$(cat "$work"/r* | sort | uniq -c | tr -s ' ' | paste -sd' ');" \
  "the mount's files peaked at $peak MiB in memory; after the reads $(used_mib) MiB"

# ---- Killed in the middle of reads.
cats=()
for r in 1 2 3 4; do cat "$record" > /dev/null 2>&1 & cats+=($!); done
sleep 1.5
kill -9 "$mounted"
wait "$mounted" 2> /dev/null || true
mounted=
sleep 0.5
left=$(find "$work/shm" -type f | wc -l)
echo "killed with SIGKILL during 4 reads: $left named file(s), $(used_mib) MiB left in the mount's folder"
fusermount3 -u "$work/mnt" 2> /dev/null || umount -l "$work/mnt" 2> /dev/null || true
wait "${cats[@]}" 2> /dev/null || true
mount_vault
echo "after a new mount started: $(find "$work/shm" -type f | wc -l) named file(s)," \
  "$(find "$work/shm" -mindepth 1 -maxdepth 1 -name 'arvfs-mount.*' | wc -l) private folder(s), $(used_mib) MiB"
