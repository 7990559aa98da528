#!/usr/bin/env bash
# End to end on Windows: Arcavel.wfx64 loaded by arvfs.exe under Wine, with
# its settings in the Windows registry (written with "reg add"), browsing the
# demo vault of the local vault server running on Linux: the sessions folder,
# trust of the server's certificate (refused by default, pinned on yes, a
# wrong pin refused), sign-in, the levels, failures; then the DLL unloaded by
# a test host with FreeLibrary after a sign-in; the Windows ports' own test
# programs (timers fired from a message loop, the clipboard).
# Usage: wine_browse.sh ARVFS_EXE PLUGIN_WFX64 DEVSERVER TEST_PROGRAMS_DIR
#        (the folder holding dll_unload.exe, timers_test.exe, clipboard_test.exe)
set -euo pipefail
arvfs=$(realpath "$1") plugin=$(realpath "$2") devserver=$3 programs=$(realpath "$4")
unload=$programs/dll_unload.exe
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
server=
cleanup() {
  [[ -n "$server" ]] && kill "$server" 2>/dev/null
  wineserver -k > /dev/null 2>&1 || true
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$devserver" --listen 127.0.0.1:0 --port-file "$work/port" --cert-file "$work/server.pem" \
  --access-log "$work/access.log" --exit-with-parent > "$work/server.log" 2>&1 &
server=$!
for _ in $(seq 200); do [[ -s "$work/port" ]] && break; sleep 0.05; done
url=https://127.0.0.1:$(cat "$work/port")
pin=$(openssl x509 -in "$work/server.pem" -noout -fingerprint -sha1 | cut -d= -f2)

# A private prefix; Wine's output goes to files (wineserver keeps inherited
# descriptors open, so a pipe would never end).
mkdir -p "$WINEPREFIX"
wineserver -p
wineboot -i > "$work/wineboot.log" 2>&1
key='HKCU\Software\QNL\Arcavel TC Plugin\Sessions\Dev'
# A registry write, tried again once (the prefix may still be settling
# right after its creation); what Wine said is shown when it fails.
reg() {
  wine reg "$@" > "$work/reg.log" 2>&1 && return 0
  sleep 1
  wine reg "$@" > "$work/reg.log" 2>&1 && return 0
  echo "wine reg $* failed:"
  tr -d '\r' < "$work/reg.log"
  return 1
}
fs() { (cd "$work" && wine "$arvfs" --plugin "$plugin" "$@" < /dev/null > "$work/out" 2> "$work/err") || true; tr -d '\r' < "$work/out" > "$work/out.txt"; tr -d '\r' < "$work/err" > "$work/err.txt"; }
names() { cut -f1 "$work/out.txt"; }
failures=0
check() { # name expected actual
  if [[ "$2" == "$3" ]]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"; failures=$((failures + 1)); fi
}
contains() { # name needle file
  if grep -qF -- "$2" "$3"; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  no $(printf %q "$2") in:"; sed 's/^/    /' "$3"; failures=$((failures + 1)); fi
}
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

fs --trust-new-certificates --answer '' --answer '' --answer demo ls '\Dev' '\Dev\Office (Admin)' '\Dev\Projects (Admin)'
check "accepted: the boxes and the help folder" \
  $'Office (Admin)/\nPersonal (Admin)/\nProjects (Admin)/\nShared (alice)/\n'"$help_folder" \
  "$(sed -n '/^\/Dev:$/,/^$/p' "$work/out.txt" | sed '1d;/^$/d' | cut -f1)"
check "a box lists its records" $'contract.txt\nmail.account\nvpn.secretaccount\n'"$help_folder" \
  "$(sed -n '/^\/Dev\/Office (Admin):$/,/^$/p' "$work/out.txt" | sed '1d;/^$/d' | cut -f1)"
check "a file record's size" "91" "$(grep -P '^contract.txt\t' "$work/out.txt" | cut -f2)"
check "a group lists its boxes" $'Alpha (Admin)/\nBeta (alice)/\n'"$help_folder" \
  "$(sed -n '/^\/Dev\/Projects (Admin):$/,/^$/p' "$work/out.txt" | sed '1d;/^$/d' | cut -f1)"
check "three listings, one sign-in" "1" "$(grep -c '^POST /api/login ' "$work/access.log")"
wine reg query "$key" /v "Server Certificate SHA1" > "$work/query" 2>&1 || true
contains "accepted: the pin is in the Windows registry" "$pin" "$work/query"

fs --answer '' --answer '' --answer demo ls '\Dev'
check "pinned: later sign-ins connect without the question" "" "$(grep -F '[Certificate]' "$work/err.txt" || true)"
check "pinned: signed in" "$help_folder" "$(names | tail -1)"

# Icons from the DLL's resources, asked for as the file manager does after a listing.
printf '%s\n' 'ls \Dev' 'icon "\Dev\Office (Admin)"' 'icon "\Dev\Personal (Admin)"' 'icon \Dev.<ARV>' \
  'ls "\Dev\Office (Admin)"' 'icon "\Dev\Office (Admin)\mail.account"' 'icon "\Dev\Office (Admin)\contract.txt"' \
  > "$work/icons"
fs --answer '' --answer '' --answer demo run icons
check "icons: boxes, a session, an account from the DLL; a file left to the host" \
  $'extracted\nextracted\nextracted\nextracted\ndefault' "$(grep -xE 'extracted|default' "$work/out.txt")"

fs --answer '' --answer '' --answer wrong ls '\Dev'
contains "a wrong password: the message" "Login failed: unknown user name or bad password" "$work/err.txt"
check "a wrong password: only the way back" "$way_back" "$(names)"

reg add "$key" /v "Server Certificate SHA1" /d "00:${pin:3}" /f
fs --answer '' --answer '' --answer demo ls '\Dev'
contains "a pin that does not match: refused, naming the pin" "00:${pin:3}" "$work/err.txt"
contains "a pin that does not match: naming the server's certificate" "$pin" "$work/err.txt"
check "a pin that does not match: only the way back" "$way_back" "$(names)"

# FreeLibrary after a sign-in: the settings are saved (a fresh configuration
# is completed at unload), no thread of the plugin is left, and nothing of it
# is called at process exit.
reg delete 'HKCU\Software\QNL\Arcavel TC Plugin' /f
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

for program in timers_test clipboard_test; do
  (cd "$work" && wine "$programs/$program.exe" > "$work/$program" 2>&1) && rc=0 || rc=$?
  tr -d '\r' < "$work/$program" | sed "s/^/     $program: /"
  check "$program: every check" "0" "$rc"
done

if [[ $failures -ne 0 ]]; then echo "$failures check(s) failed"; exit 1; fi
echo "all Windows checks passed"
