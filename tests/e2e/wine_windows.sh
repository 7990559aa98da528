#!/usr/bin/env bash
# What only Windows has, under Wine: sessions written into the Windows
# registry with "reg add" and "\" paths, the server's certificate checked
# against the Windows store, the plugin's icons from the DLL's resources, the
# DLL unloaded by a test host with FreeLibrary after a sign-in, the test
# programs of the timer and clipboard ports, and the unit tests built for
# Windows (with the Windows ports against the system). The browsing suite
# itself runs under Wine too (arvfs_browse.sh with arvfs.exe).
# Usage: wine_windows.sh ARVFS_EXE PLUGIN_WFX64 DEVSERVER TEST_PROGRAMS_DIR
#        (the folder holding dll_unload.exe, dialogs_host.exe, timers_test.exe, clipboard_test.exe,
#        arcavel_unit_tests.exe)
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$3 programs=$(realpath "$4")
unload=$programs/dll_unload.exe
testlib_work

devserver_start "$devserver" "$work"

host_init "$1" "$work"
key="$settings_key\\Sessions\\Dev"
reg() { host_reg "$@"; }
fs() { host_run --plugin "$plugin" "$@" < /dev/null > "$work/out.txt" 2> "$work/err.txt" || true; }
names() { cut -f1 "$work/out.txt"; }
help_folder='!!__Help & Logout __!!/'
way_back='__Press Enter here to go to Sessions folder__'

fs ls '\'
check "without sessions: the help entry" "__ use F3 to view HELP __" "$(names)"
reg add "$key" /v URL /d "$url" /f
reg add "$key" /v Username /d Admin /f
fs ls '\'
check "the session from the Windows registry" $'__ use F3 to view HELP __\nDev.<ARV>' "$(names)"

fs --answer no ls '\Dev'
contains "a self-signed certificate is not trusted by Windows: the question shows its fingerprint" \
  "SHA-1 fingerprint: $pin" "$work/err.txt"
check "refused: only the way back" "$way_back" "$(names)"
check "refused: nothing signed in" "0" "$(grep -c '^POST /api/login ' "$work/access.log" || true)"

fs --trust-new-certificates --answer '' --answer '' --answer demo ls '\Dev'
check "accepted: signed in" "$help_folder" "$(names | tail -1)"
wine reg query "$key" /v "Server Certificate SHA1" > "$work/query" 2>&1 || true
contains "accepted: the pin is in the Windows registry" "$pin" "$work/query"

# Icons from the DLL's resources, asked for as the file manager does after a listing.
printf '%s\n' 'ls \Dev' 'icon "\Dev\Office (Admin)"' 'icon "\Dev\Personal (Admin)"' 'icon \Dev.<ARV>' \
  'ls "\Dev\Office (Admin)"' 'icon "\Dev\Office (Admin)\mail.account"' 'icon "\Dev\Office (Admin)\contract.txt"' \
  > "$work/icons"
fs --answer '' --answer '' --answer demo run "$work/icons"
check "icons: boxes, a session, an account from the DLL; a file left to the host" \
  $'extracted\nextracted\nextracted\nextracted\ndefault' "$(grep -xE 'extracted|default' "$work/out.txt")"

# Enter on an account: the password on the Windows clipboard, read by another
# program; cleared by the clipboard time-out (2 s here) with one notice.
printf '%s\n' 'ls "\Dev\Office (Admin)"' 'open "\Dev\Office (Admin)\mail.account"' \
  "system $(winepath -w "$programs/clipboard_test.exe" 2> /dev/null) --print > $(winepath -w "$work/pasted" 2> /dev/null)" \
  'system ping -n 4 127.0.0.1 > nul' 'ls "\Dev\Office (Admin)"' \
  "system $(winepath -w "$programs/clipboard_test.exe" 2> /dev/null) --print > $(winepath -w "$work/cleared" 2> /dev/null)" \
  > "$work/clip"
ARCAVEL_CLIPBOARD_SECONDS=2 host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer 1234 run "$work/clip" \
  < /dev/null > "$work/out.txt" 2> "$work/err.txt" || true
check "Enter on an account: the password is on the Windows clipboard" "Mail-Pa55" "$(tr -d '\r' < "$work/pasted" 2> /dev/null)"
check "cleared by the time-out" "" "$(tr -d '\r' < "$work/cleared" 2> /dev/null)"
check "with one notice" "1" "$(grep -c 'The Clipboard was cleared' "$work/err.txt" || true)"

# FreeLibrary after a sign-in: the settings are saved (a fresh configuration
# is completed at unload), no thread of the plugin is left, and nothing of it
# is called at process exit.
reg delete "$settings_key" /f
reg add "$key" /v URL /d "$url" /f
reg add "$key" /v Username /d Admin /f
(cd "$work" && wine "$unload" "$plugin" Dev > "$work/unload" 2>&1) && rc=0 || rc=$?
tr -d '\r' < "$work/unload" > "$work/unload.txt"
check "FreeLibrary: the test host ends cleanly" "0" "$rc"
contains "FreeLibrary: signed in and listed the session" "session: 5 entries" "$work/unload.txt"
contains "FreeLibrary: the settings were saved" "saved yes" "$work/unload.txt"
before=$(sed -n 's/^threads before \([0-9]*\),.*/\1/p' "$work/unload.txt")
after=$(sed -n 's/.*, after \([0-9]*\);.*/\1/p' "$work/unload.txt")
check "FreeLibrary: no thread of the plugin left" "$before" "$after"
echo "     $(grep '^threads' "$work/unload.txt")"

# The plugin's own dialogs from the DLL, on a display of their own, driven by
# messages to their controls and the pointer: login, the record dialog with
# its copy buttons' preview and the access code over it (asked again, with
# "Update record", when it ran out before the changes are stored), the
# session dialog, the new safe box dialog, the report after a copy with a
# failure, the second factor.
reg delete "$settings_key" /f
reg add "$key" /v URL /d "$url" /f
reg add "$key" /v Username /d Admin /f
reg add "$key" /v "Server Certificate SHA1" /d "$pin" /f
reg add "$key" /v AccessCodeTimeout /t REG_DWORD /d 2 /f
alice="$settings_key\\Sessions\\Alice"
reg add "$alice" /v URL /d "$url" /f
reg add "$alice" /v Username /d alice /f
reg add "$alice" /v "Server Certificate SHA1" /d "$pin" /f
# A display of its own: a free number chosen by the server once it is ready.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
exec 3>&-
display=:$(cat "$work/display")
mkdir -p "$work/shots"
# Wine's desktop process keeps the graphics driver it started with (none,
# before): a fresh server, so that this program's windows get the display.
wineserver -k > /dev/null 2>&1 || true
wineserver -w > /dev/null 2>&1 || true
(cd "$work" && DISPLAY=$display timeout 180 wine "$programs/dialogs_host.exe" "$(winepath -w "$plugin" 2> /dev/null)" \
  "$(winepath -w "$work/shots" 2> /dev/null)" > "$work/dialogs" 2>&1) && rc=0 || rc=$?
# Quitting while a worker thread of the host waits in the plugin's login
# dialog: the program ends within seconds instead of hanging in the unload.
start=$(date +%s%N)
(cd "$work" && DISPLAY=$display timeout 60 wine "$unload" "$plugin" Dev busy > "$work/busy" 2>&1) && busy_rc=0 || busy_rc=$?
busy_ms=$(( ($(date +%s%N) - start) / 1000000 ))
# And the later programs start without it again.
wineserver -k > /dev/null 2>&1 || true
wineserver -w > /dev/null 2>&1 || true
kill "$xvfb" 2> /dev/null || true
tr -d '\r' < "$work/dialogs" | sed 's/^/     dialogs_host: /'
check "dialogs_host: every check" "0" "$rc"
tr -d '\r' < "$work/busy" > "$work/busy.txt"
echo "     busy quit: $(tr '\n' ' ' < "$work/busy.txt")(ended after $busy_ms ms in all)"
contains "quitting with a login dialog open on a worker: the dialog was open" "dialog open: yes" "$work/busy.txt"
check "quitting with a login dialog open on a worker: the host ends" "0" "$busy_rc"
check "quitting with a login dialog open on a worker: within seconds" "yes" \
  "$([[ $busy_ms -lt 20000 ]] && echo yes || echo no)"
if [[ -n "${ARCAVEL_SHOTS:-}" ]]; then mkdir -p "$ARCAVEL_SHOTS" && cp "$work"/shots/*.bmp "$ARCAVEL_SHOTS"/; fi

for program in timers_test clipboard_test; do
  (cd "$work" && wine "$programs/$program.exe" > "$work/$program" 2>&1) && rc=0 || rc=$?
  tr -d '\r' < "$work/$program" | sed "s/^/     $program: /"
  check "$program: every check" "0" "$rc"
done

# The unit tests built for Windows; the time zone is checked against a zone
# with daylight saving time.
(cd "$work" && TZ=Europe/Berlin ARCAVEL_TEST_TZ=Europe/Berlin wine "$programs/arcavel_unit_tests.exe" \
  > "$work/unit" 2>&1) && rc=0 || rc=$?
tr -d '\r' < "$work/unit" > "$work/unit.txt"
grep -E '^\[  (PASSED|FAILED) ' "$work/unit.txt" | sed 's/^/     arcavel_unit_tests: /' || true
if [[ $rc -ne 0 ]]; then grep -B5 -A15 'Failure$' "$work/unit.txt" | head -80 || true; fi
check "arcavel_unit_tests.exe: every test" "0" "$rc"

checks_done "all Windows checks passed"
