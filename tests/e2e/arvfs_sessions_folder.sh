#!/usr/bin/env bash
# End to end: the built plugin, loaded by arvfs, lists the sessions folder
# from a file-backed registry, exactly as a file manager would see it.
# Usage: arvfs_sessions_folder.sh ARVFS PLUGIN SAMPLE_REGISTRY
set -euo pipefail
arvfs=$1 plugin=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ARCAVEL_REGISTRY_HKCU=$work/user/registry.reg
export ARCAVEL_REGISTRY_HKLM=$work/system/registry.reg
failures=0
check() { # name expected actual
  if [[ "$2" == "$3" ]]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"; failures=$((failures + 1)); fi
}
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

# A one-segment path that names no session.
check "unknown session leads back" "__Press Enter here to go to Sessions folder__" "$("$arvfs" --plugin "$plugin" ls '\Nope' | names)"
check "unknown session with slash path" "__Press Enter here to go to Sessions folder__" "$("$arvfs" --plugin "$plugin" ls /Nope/ | names)"

# Machine-wide sessions win and make the store read-only.
mkdir -p "$work/system"
cat > "$ARCAVEL_REGISTRY_HKLM" <<'REG'
[HKEY_LOCAL_MACHINE\Software\QNL\Arcavel TC Plugin]
"AccessCodeTimeout"=dword:0000003c
[HKEY_LOCAL_MACHINE\Software\QNL\Arcavel TC Plugin\Sessions\Central]
"URL"="https://vault.example"
REG
check "machine-wide sessions are listed" $'__ use F3 to view HELP __\nCentral.<ARV>' "$("$arvfs" --plugin "$plugin" ls / | names)"
rm "$ARCAVEL_REGISTRY_HKLM"

# A damaged user file: the readable sessions are still listed, nothing crashes,
# and the original is kept beside the rewritten file.
{ cat "$sample"; printf '[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\Broken]\n"URL"="https://cut-off\n\x00\xff garbage\n"Versions"="not a number"\n'; } > "$ARCAVEL_REGISTRY_HKCU"
out=$("$arvfs" --plugin "$plugin" ls / | names)
check "damaged file still lists every session" $'__ use F3 to view HELP __\nBroken.<ARV>\nLab.<ARV>\nOffice.<ARV>' "$out"
check "damaged original kept as .bak" "1" "$(grep -c 'cut-off' "$ARCAVEL_REGISTRY_HKCU.bak")"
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

if [[ $failures -ne 0 ]]; then echo "$failures check(s) failed"; exit 1; fi
echo "all e2e checks passed"
