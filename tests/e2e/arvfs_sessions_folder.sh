#!/usr/bin/env bash
# End to end: the built plugin, loaded by arvfs, lists the sessions folder
# from a file-backed registry, exactly as a file manager would see it.
# Usage: arvfs_sessions_folder.sh ARVFS PLUGIN SAMPLE_REGISTRY
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
arvfs=$1 plugin=$2 sample=$3
testlib_work
export ARCAVEL_REGISTRY_HKCU=$work/user/registry.reg
export ARCAVEL_REGISTRY_HKLM=$work/system/registry.reg
names() { cut -f1; }

# Only the entry points are exported.
check "exports only Fs* entry points" "16" "$(nm -D --defined-only "$plugin" | awk '{print $3}' | grep -c '^Fs')"
check "nothing else exported" "" "$(nm -D --defined-only "$plugin" | awk '{print $3}' | grep -v '^Fs' || true)"

# No configuration anywhere: only the help entry; both path forms agree.
check "empty registry lists the help entry" "__ use F3 to view HELP __" "$("$arvfs" --plugin "$plugin" ls '\' | names)"
check "'/' lists the same" "__ use F3 to view HELP __" "$("$arvfs" --plugin "$plugin" ls / | names)"
check "fresh install writes a complete configuration" "1" \
  "$(grep -c '"AccessCodeTimeout"=dword:0000012c' "$ARCAVEL_REGISTRY_HKCU")"

# Two sessions.
cp "$sample" "$ARCAVEL_REGISTRY_HKCU"
expected=$'__ use F3 to view HELP __\nLab.<ARV>\nOffice.<ARV>'
check "sessions folder with backslash path" "$expected" "$("$arvfs" --plugin "$plugin" ls '\' | names)"
check "sessions folder with slash path" "$expected" "$("$arvfs" --plugin "$plugin" ls / | names)"
check "help entry carries the help page size" "1" "$("$arvfs" --plugin "$plugin" ls / | head -1 | awk -F'\t' '$2 > 1000 {print 1}')"
check "sessions survive the unload" "$expected" "$("$arvfs" --plugin "$plugin" ls / | names)"

# Starting and ending the plugin writes nothing when no value changed.
inode_before=$(stat -c %i "$ARCAVEL_REGISTRY_HKCU") bytes_before=$(sha256sum < "$ARCAVEL_REGISTRY_HKCU")
"$arvfs" --plugin "$plugin" ls / >/dev/null
check "an unchanged file keeps its inode" "$inode_before" "$(stat -c %i "$ARCAVEL_REGISTRY_HKCU")"
check "an unchanged file keeps its bytes" "$bytes_before" "$(sha256sum < "$ARCAVEL_REGISTRY_HKCU")"

# Sessions stored under names no new session may take are listed in a
# visible form and can be deleted by it.
saved=$(cat "$ARCAVEL_REGISTRY_HKCU")
printf '[%s\\Sessions\\a/b]\n"URL"="https://odd"\n[%s\\Sessions\\bell\x07]\n"URL"="https://odd"\n' \
  "$settings_key" "$settings_key" >> "$ARCAVEL_REGISTRY_HKCU"
check "odd stored names are listed escaped" $'__ use F3 to view HELP __\na\u2215b.<ARV>\nbell\u2407.<ARV>\nLab.<ARV>\nOffice.<ARV>' \
  "$("$arvfs" --plugin "$plugin" ls / | names)"
"$arvfs" --plugin "$plugin" rm $'/a\u2215b.<ARV>' >/dev/null 2>&1 || true
check "an odd stored session is deleted by its listed name" $'__ use F3 to view HELP __\nbell\u2407.<ARV>\nLab.<ARV>\nOffice.<ARV>' \
  "$("$arvfs" --plugin "$plugin" ls / | names)"
printf '%s\n' "$saved" > "$ARCAVEL_REGISTRY_HKCU"

# Another program holds the settings lock: the plugin waits at most about
# five seconds, names the holder, and writes nothing in that run.
session_section Held https://held "" "" > "$ARCAVEL_REGISTRY_HKCU"
bytes_before=$(sha256sum < "$ARCAVEL_REGISTRY_HKCU")
flock "$ARCAVEL_REGISTRY_HKCU.lock" sh -c 'echo $$ > "$0"; exec sleep 9' "$ARCAVEL_REGISTRY_HKCU.lock" &
flock_job=$!
for _ in $(seq 50); do [[ -s "$ARCAVEL_REGISTRY_HKCU.lock" ]] && break; sleep 0.1; done
holder=$(cat "$ARCAVEL_REGISTRY_HKCU.lock")
started=$(date +%s%N)
"$arvfs" --plugin "$plugin" ls / >"$work/held.out" 2>"$work/held.err" || true
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
kill "$holder" 2>/dev/null || true
wait "$flock_job" 2>/dev/null || true
check "a held lock is waited for at most about 5 s" "1" "$(( elapsed_ms < 7000 ))"
check "the lock's holder is named" "1" "$(grep -c "locked by process $holder" "$work/held.err")"
check "nothing is written while another program holds the lock" "$bytes_before" "$(sha256sum < "$ARCAVEL_REGISTRY_HKCU")"
check "sessions are listed while the lock is held" $'__ use F3 to view HELP __\nHeld.<ARV>' "$(names < "$work/held.out")"
printf '%s\n' "$saved" > "$ARCAVEL_REGISTRY_HKCU"

# A one-segment path that names no session.
check "unknown session leads back" "__Press Enter here to go to Sessions folder__" "$("$arvfs" --plugin "$plugin" ls '\Nope' | names)"
check "unknown session with slash path" "__Press Enter here to go to Sessions folder__" "$("$arvfs" --plugin "$plugin" ls /Nope/ | names)"

# Machine-wide sessions win and make the store read-only.
mkdir -p "$work/system"
cat > "$ARCAVEL_REGISTRY_HKLM" <<REG
[$machine_settings_key]
"AccessCodeTimeout"=dword:0000003c
[$machine_settings_key\Sessions\Central]
"URL"="https://vault.example"
REG
check "machine-wide sessions are listed" $'__ use F3 to view HELP __\nCentral.<ARV>' "$("$arvfs" --plugin "$plugin" ls / | names)"
rm "$ARCAVEL_REGISTRY_HKLM"

# A damaged user file: the readable sessions are still listed, nothing crashes,
# and the original is kept beside the rewritten file.
{ cat "$sample"; printf '[%s\\Sessions\\Broken]\n"URL"="https://cut-off\n\x00\xff garbage\n"Versions"="not a number"\n' "$settings_key"; } \
  > "$ARCAVEL_REGISTRY_HKCU"
out=$("$arvfs" --plugin "$plugin" ls / | names)
check "damaged file still lists every session" $'__ use F3 to view HELP __\nBroken.<ARV>\nLab.<ARV>\nOffice.<ARV>' "$out"
check "damaged original kept as .bak" "1" "$(grep -c 'cut-off' "$ARCAVEL_REGISTRY_HKCU.bak")"

# A link planted at the copy's name is never written through: its target
# keeps its bytes and the copy takes the next free name.
printf 'precious\n' > "$work/victim"
rm -f "$ARCAVEL_REGISTRY_HKCU".bak*
ln -s "$work/victim" "$ARCAVEL_REGISTRY_HKCU.bak"
{ cat "$sample"; printf '[%s\\Sessions\\Planted]\n"URL"="https://planted"\n\x01 damaged line\n' "$settings_key"; } \
  > "$ARCAVEL_REGISTRY_HKCU"
"$arvfs" --plugin "$plugin" ls / >/dev/null
check "a planted link's target keeps its bytes" "precious" "$(cat "$work/victim")"
check "the planted link is left as it is" "$work/victim" "$(readlink "$ARCAVEL_REGISTRY_HKCU.bak")"
check "the copy takes the next free name" "1" "$(grep -c 'damaged line' "$ARCAVEL_REGISTRY_HKCU.bak.1" 2>/dev/null || echo 0)"
check "the damaged file was rewritten" "0" "$(grep -c 'damaged line' "$ARCAVEL_REGISTRY_HKCU" || true)"
# A file of random bytes: nothing of it can be used, and the user is told
# (once in a load) instead of finding the defaults in its place.
rm -f "$ARCAVEL_REGISTRY_HKCU".bak*
head -c 4000 /dev/urandom | tr -d '\n' > "$ARCAVEL_REGISTRY_HKCU"
printf '\n' >> "$ARCAVEL_REGISTRY_HKCU"
"$arvfs" --plugin "$plugin" ls / / > /dev/null 2> "$work/err"
check "random bytes: the user is told once" "1" "$(grep -c 'could not be read; what could be read is used' "$work/err")"
check "random bytes: the file is kept as a copy" "1" "$(ls "$ARCAVEL_REGISTRY_HKCU".bak* 2> /dev/null | wc -l)"
head -c 200 "$sample" > "$ARCAVEL_REGISTRY_HKCU"
check "truncated file lists the help entry" "__ use F3 to view HELP __" "$("$arvfs" --plugin "$plugin" ls / | names)"

# Usage errors are reported, not crashed on.
set +e
"$arvfs" --plugin "$plugin" frobnicate >/dev/null 2>&1; rc=$?
"$arvfs" --plugin /nonexistent.wfx ls / >/dev/null 2>"$work/err"; rc2=$?
set -e
check "unknown command exits 2" "2" "$rc"
check "missing plugin exits 1" "1" "$rc2"
check "missing plugin says why" "1" "$(grep -c 'cannot load plugin' "$work/err")"

checks_done "all e2e checks passed"
