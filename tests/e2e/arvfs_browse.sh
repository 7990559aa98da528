#!/usr/bin/env bash
# End to end: the built plugin, loaded by arvfs, browses the demo vault of the
# local vault server as a file manager would — sign-in with the host's
# prompts, every level, failures, the second factor, identity write-back,
# one sign-in for many listings, and trust in the server's certificate.
# The same suite runs arvfs.exe with Arcavel.wfx64 under Wine (tests/lib/testlib.sh).
# Usage: arvfs_browse.sh ARVFS PLUGIN DEVSERVER
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$3
testlib_work
host_init "$1" "$work"
# start_server [OPTION...]: on $port when it is set, else on a free port;
# $pin stays the fingerprint the sessions trust.
port= pin=
start_server() {
  local trusted=$pin
  devserver_start "$devserver" "$work" --listen "127.0.0.1:${port:-0}" "$@"
  pin=$trusted
}
stop_server() { devserver_stop; }
fingerprint() { openssl x509 -in "$work/server.pem" -noout -fingerprint -sha1 | cut -d= -f2; }

# seed NAME USER [PIN [LINE]]: the settings hold one session for the running server.
seed() {
  { echo "$settings_header"; echo; session_section "$1" "https://127.0.0.1:$port" "$2" "${3:-}" ${4:+"$4"}; } \
    > "$work/seed.reg"
  settings_load "$work/seed.reg"
}
# The line of a value in the user's settings.
value_line() { settings_dump "$work/now.reg"; grep -F "\"$1\"=" "$work/now.reg" || true; }
logins() { grep -c '^POST /api/login ' "$work/access.log" || true; }
fs() { host_run --plugin "$plugin" "$@" < /dev/null; }
names() { cut -f1; }
help_folder='!!__Help & Logout __!!/'
way_back='__Press Enter here to go to Sessions folder__'

start_server
pin=$(fingerprint)

# ---- Every level, from one sign-in (domain kept, user preset, password).
seed Dev Admin "$pin"
fs --answer '' --answer '' --answer demo ls /Dev '/Dev/Office (Admin)' '/Dev/Projects (Admin)' \
  '/Dev/Projects (Admin)/Alpha (Admin)' "/Dev/Office (Admin)/${help_folder%/}" > "$work/out" 2> "$work/err"
check "root lists boxes and groups with owners, then the help folder" \
  $'Office (Admin)/\nPersonal (Admin)/\nProjects (Admin)/\nShared (alice)/\n'"$help_folder" \
  "$(sed -n '/^\/Dev:$/,/^$/p' "$work/out" | sed '1d;/^$/d' | names)"
check "a box lists its records with kind suffixes and stored-file extensions" \
  $'contract.txt\nmail.account\nvpn.secretaccount\n'"$help_folder" \
  "$(sed -n '/^\/Dev\/Office (Admin):$/,/^$/p' "$work/out" | sed '1d;/^$/d' | names)"
check "a file record's size is its file's" "91" "$(grep -P '^contract.txt\t' "$work/out" | cut -f2)"
# The server stamps its records when it starts: the time shown is that, in
# UTC (to the second: it may round up by one).
shown=$(date -u -d "$(grep -P '^mail.account\t' "$work/out" | cut -f3) UTC" +%s)
check "records carry the server's time (UTC)" "1" "$(( shown <= $(date +%s) + 1 && shown > $(date +%s) - 300 ? 1 : 0 ))"
check "a group lists its boxes" $'Alpha (Admin)/\nBeta (alice)/\n'"$help_folder" \
  "$(sed -n '/^\/Dev\/Projects (Admin):$/,/^$/p' "$work/out" | sed '1d;/^$/d' | names)"
check "a box in a group" $'server key.pem\nVisa.creditcard\n'"$help_folder" \
  "$(sed -n '/^\/Dev\/Projects (Admin)\/Alpha (Admin):$/,/^$/p' "$work/out" | sed '1d;/^$/d' | names)"
check "the help folder lists the help page and the logout entry" $'__ use F3 to view HELP __\n__Logout Session__' \
  "$(sed -n '/Help & Logout __!!:$/,/^$/p' "$work/out" | sed '1d;/^$/d' | names)"
check "five listings, one sign-in" "1" "$(logins)"
check "nothing shown on stderr" "" "$(cat "$work/err")"

# A script through run: cd, relative paths, "..", and the session kept.
printf '%s\n' 'cd /Dev' 'ls' 'cd "Office (Admin)"' 'pwd' 'ls' 'cd ..' 'cd "Projects (Admin)"' 'ls' 'ls "/dev/office (admin)/"' \
  > "$work/script"
: > "$work/access.log"
fs --answer '' --answer '' --answer demo run "$work/script" > "$work/out" 2> "$work/err"
check "run: pwd follows cd" "/Dev/Office (Admin)" "$(sed -n '/^\/Dev\/Office (Admin)$/p' "$work/out")"
check "run: a case variant with a trailing delimiter lists the same box" "contract.txt" "$(tail -4 "$work/out" | head -1 | names)"
check "run: one sign-in for the whole script" "1" "$(logins)"
# A box whose records the server refuses: the reason is shown, once for a
# listing and the re-read right after it; the folder lists nothing.
cat > "$work/fault.json" <<'JSON'
{"method": "GET", "path": "safe/boxes/1/records", "times": -1, "status": 403, "body":
 "{\"msg\":[{\"severity\":\"ERROR\",\"message\":\"m:safebox.access.denied\",\"translationKey\":\"safebox.access.denied\",\"recordId\":null}]}"}
JSON
curl -sk -X POST "https://127.0.0.1:$port/__control/faults" --data-binary @"$work/fault.json" > /dev/null
printf '%s\n' 'ls /Dev' 'ls "/Dev/Office (Admin)"' 'ls "/Dev/Office (Admin)"' > "$work/script"
fs --answer '' --answer '' --answer demo run "$work/script" > "$work/out" 2> "$work/err" || true
check "a refused box says why, once for a listing and its re-read" "1" \
  "$(grep -c '^\[Records\] .*safebox.access.denied' "$work/err" || true)"
check "and lists nothing" "0" "$(grep -c contract.txt "$work/out" || true)"
# A fresh run signs in, then cannot read the box: a failure to read (1), not
# to sign in (4).
fs --answer '' --answer '' --answer demo ls "/Dev/Office (Admin)" > "$work/out" 2> "$work/err" && rc=0 || rc=$?
check "a box that cannot be read after a good sign-in: exit 1, saying so" "1 1" \
  "$rc $(grep -c 'could not read /Dev/Office (Admin)' "$work/err")"
curl -sk -X DELETE "https://127.0.0.1:$port/__control/faults" > /dev/null
# A listing cut off halfway (no stated length, the connection closed) is no
# listing: nothing of it is shown, and why is said.
curl -sk -X POST "https://127.0.0.1:$port/__control/faults" \
  -d '{"method":"GET","path":"safe/boxes/1/records","framing":"none","dropAfter":200}' > /dev/null
fs --answer '' --answer '' --answer demo ls "/Dev/Office (Admin)" > "$work/out" 2> "$work/err" && rc=0 || rc=$?
check "a cut-off listing: exit 1, none of its records, the reason" "1 0 1" \
  "$rc $(grep -c 'account' "$work/out" || true) $(grep -q 'not complete JSON' "$work/err" && echo 1 || echo 0)"
curl -sk -X DELETE "https://127.0.0.1:$port/__control/faults" > /dev/null
# The script on standard input: prompts never read the script's lines.
: > "$work/access.log"
set +e
printf '%s\n' 'ls /Dev' 'demo' | host_run --plugin "$plugin" run - > "$work/out" 2> "$work/err"; rc=$?
set -e
check "run -: a prompt with no answer fails the sign-in instead of reading the script (exit 4)" "4" "$rc"
contains "run -: says there is no terminal to ask" "no terminal to ask" "$work/err"
check "run -: the next script line is a command, not a password" "1" "$(grep -c 'not a command here: demo' "$work/err")"
check "run -: no sign-in was attempted" "0" "$(logins)"

# ---- Display Help Folder off: box levels lose the help folder.
seed Dev Admin "$pin" '"Display Help Folder"=dword:00000000'
fs --answer '' --answer '' --answer demo ls /Dev '/Dev/Office (Admin)' > "$work/out"
check "help folder off: the root keeps it" "1" "$(grep -cF "$help_folder" "$work/out")"
check "help folder off: boxes lose it" "vpn.secretaccount" "$(tail -1 "$work/out" | names)"

# ---- Failures: the message, only the way back, the settings file untouched.
failure() { # label expected-message answers...
  local label=$1 message=$2
  shift 2
  settings_dump "$work/before.reg"
  fs "$@" ls '/Dev/Office (Admin)' > "$work/out" 2> "$work/err" || true
  settings_dump "$work/after.reg"
  check "$label: only the way-back entry" "$way_back" "$(names < "$work/out")"
  if [[ -n "$message" ]]; then contains "$label: the message" "$message" "$work/err"; fi
  check "$label: settings unchanged" "" "$(cmp "$work/before.reg" "$work/after.reg" 2>&1)"
}
seed Dev Admin "$pin"
fs ls / > /dev/null  # writes the complete settings once
failure "wrong password" "Login failed: unknown user name or bad password" --answer '' --answer '' --answer wrong
failure "cancelled prompt" "" --answer '' --answer '' --answer '<cancel>'
failure "user without an access code" "User has not an access code. Set it up in the web client" \
  --answer '' --answer nocode --answer plain
check "a failed sign-in leaves the stored user name" '"Username"="Admin"' "$(value_line Username)"
saved_port=$port
port=1
seed Dev Admin "$pin"
fs ls / > /dev/null
failure "unreachable server" "[Connection]" --answer '' --answer '' --answer demo
port=$saved_port
# Enter on the way back (a later run, as a user comes back to the entry on
# screen): it leads out, with no sign-in asked for.
fs open "/Dev/$way_back" > "$work/out" 2> "$work/err"
check "the way back leads out without asking to sign in" "go to /" "$(tr '\\' / < "$work/out")"
check "... nothing asked" "" "$(cat "$work/err")"
fs ls /Nope > "$work/out" 2> "$work/err" && rc=0 || rc=$?
check "unknown session: only the way-back entry" "$way_back" "$(names < "$work/out")"
check "unknown session: exit 1, saying so" "1 1" "$rc $(grep -c 'no such session: Nope' "$work/err")"

# ---- Second factor: an empty answer is asked again, a wrong code too.
seed Dev "" "$pin"
: > "$work/access.log"
fs --answer '' --answer alice --answer wonder --answer '' --answer 000000 --answer 123456 ls /Dev \
  > "$work/out" 2> "$work/err"
check "second factor wrong then right signs in" "$help_folder" "$(tail -1 "$work/out" | names)"
check "the empty answer never reached the server" "2" "$(grep -c '^POST /api/user/secondfactor ' "$work/access.log")"
check "the identity typed is written back after success" '"Username"="alice"' "$(value_line Username)"
check "an empty domain becomes SYSTEM" '"Domain"="SYSTEM"' "$(value_line Domain)"
seed Dev "" "$pin"
fs --answer '' --answer Admin --answer wrong ls /Dev > /dev/null 2>&1 || true
check "the identity typed is not written back after a failure" "" "$(value_line Username)"

# ---- Trust in the server's certificate.
seed Dev Admin
set +e
fs --answer no ls /Dev > "$work/out" 2> "$work/err"
set -e
contains "an untrusted certificate is asked about, with its fingerprint" "SHA-1 fingerprint: $pin" "$work/err"
check "refused: only the way back" "$way_back" "$(names < "$work/out")"
check "refused: no pin stored" "" "$(value_line 'Server Certificate SHA1')"
fs --trust-new-certificates --answer '' --answer '' --answer demo ls /Dev > "$work/out" 2> "$work/err"
check "accepted: signed in" "$help_folder" "$(tail -1 "$work/out" | names)"
check "accepted: the pin is stored" "\"Server Certificate SHA1\"=\"$pin\"" "$(value_line 'Server Certificate SHA1')"
fs --answer '' --answer '' --answer demo ls /Dev > "$work/out" 2> "$work/err"
check "pinned: later sign-ins connect without the question" "" "$(grep -F '[Certificate]' "$work/err" || true)"
# The same address with another certificate: refused, both fingerprints named.
stop_server
start_server --key-file "$work/other-key.pem"
new_pin=$(fingerprint)
fs --trust-new-certificates --answer '' --answer '' --answer demo ls /Dev > "$work/out" 2> "$work/err" || true
check "changed certificate: only the way back" "$way_back" "$(names < "$work/out")"
contains "changed certificate: the trusted fingerprint is named" "$pin" "$work/err"
contains "changed certificate: the new fingerprint is named" "$new_pin" "$work/err"
check "changed certificate: the pin is kept" "\"Server Certificate SHA1\"=\"$pin\"" "$(value_line 'Server Certificate SHA1')"
# The devserver keeps a key file across restarts: the same certificate again.
stop_server
start_server --key-file "$work/other-key.pem"
check "a kept key gives the same certificate" "$new_pin" "$(fingerprint)"

checks_done "all e2e checks passed"
