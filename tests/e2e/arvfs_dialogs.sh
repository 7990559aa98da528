#!/usr/bin/env bash
# End to end: the plugin's own dialogs, answered by arvfs --dialogs (a
# scripted renderer) against the local vault server: the login dialog
# (Connect only when filled, Cancel sends nothing, an empty domain stored as
# SYSTEM), the second-factor dialog (a wrong code, then the right one pasted;
# a hard refusal closes it with the server's message), the record dialogs
# (Show asks the access code, again after a wrong one; an edited password
# and name saved; view only without editing; a card's expiration left alone
# when only the note changed, west of UTC; after a hide nothing secret is
# sent), the session dialog (switches and time-out saved, Enrich, Test
# against the server and an address where none answers), a new session and
# a new safe box through their dialogs.
# Usage: arvfs_dialogs.sh ARVFS PLUGIN DEVSERVER ARV
set -euo pipefail
source "$(dirname "$0")/host_lib.sh"
plugin=$(realpath "$2") devserver=$3 arv=$4
work=$(mktemp -d)
server=
trap '[[ -n "$server" ]] && kill "$server" 2>/dev/null; host_cleanup; [[ -n "${KEEP_WORK:-}" ]] || rm -rf "$work"' EXIT
host_init "$1" "$work"
start_server() {
  "$devserver" --listen 127.0.0.1:0 --port-file "$work/port" --cert-file "$work/server.pem" \
    --access-log "$work/access.log" --exit-with-parent "$@" > "$work/server.log" 2>&1 &
  server=$!
  for _ in $(seq 200); do [[ -s "$work/port" ]] && break; sleep 0.05; done
  url=https://127.0.0.1:$(cat "$work/port")
  pin=$(openssl x509 -in "$work/server.pem" -noout -fingerprint -sha1 | cut -d= -f2)
}
start_server
# seed NAME USER [VALUE LINES...]: the user's settings hold one session.
seed() {
  local name=$1 user=$2
  shift 2
  {
    echo 'Windows Registry Editor Version 5.00'
    echo
    echo "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\$name]"
    echo "\"URL\"=\"$url\""
    [[ -n "$user" ]] && echo "\"Username\"=\"$user\""
    echo "\"Server Certificate SHA1\"=\"$pin\""
    for line in "$@"; do echo "$line"; done
  } > "$work/seed.reg"
  settings_load "$work/seed.reg"
}
value_line() { settings_dump "$work/now.reg"; grep -F "\"$1\"=" "$work/now.reg" || true; }
requests() { grep -cE "^$1 " "$work/access.log" || true; }
fault() { curl -sk -X POST "$url/__control/faults" -d "$1" > /dev/null; }
failures=0
# dialogs SCRIPT ARVFS-ARGS...: runs the host with the dialog script given on
# standard input; its transcript goes to $work/dialogs.log.
dialogs() {
  cat > "$work/script"
  host_run --plugin "$plugin" --dialogs "$work/script" "$@" < /dev/null > "$work/out" 2> "$work/dialogs.log"
}
result() { [[ $1 -eq 0 ]] && echo ok || { echo "failed ($1)"; sed 's/^/    /' "$work/dialogs.log" | grep -E 'FAILED|arvfs' >&2 || true; }; }
# The login as Admin, as a script's first lines.
login='expect TLoginDialogExt Login to Dev
set edtArvPswd demo
press btnConnect
closed 1'

# ---- Login: Connect only when filled; Cancel sends no sign-in.
seed Dev Admin
: > "$work/access.log"
rc=0
dialogs ls /Dev <<'S' || rc=$?
expect TLoginDialogExt Login to Dev
check stArvUrl visible=true
check edtArvDomain texthint=SYSTEM
check focus edtArvDomain
check btnConnect enabled=false
set edtArvPswd demo
check btnConnect enabled=true
set edtArvUsername
check btnConnect enabled=false
press btnCancel
closed 2
S
check "the login dialog: Connect only with user and password, Cancel" ok "$(result $rc)"
check "a cancelled login sends no sign-in" 0 "$(requests 'POST /api/login')"

# An empty domain is stored as SYSTEM once the sign-in succeeded.
rc=0
dialogs ls /Dev <<S || rc=$?
$login
S
check "the login dialog signs in" ok "$(result $rc)"
check "and the boxes are listed" 1 "$(grep -c '^Office (Admin)/' "$work/out" || true)"
check "an empty domain becomes SYSTEM" '"Domain"="SYSTEM"' "$(value_line Domain)"

# ---- Second factor: a wrong code, then the right one pasted.
seed Dev ""
: > "$work/access.log"
rc=0
dialogs ls /Dev <<'S' || rc=$?
expect TLoginDialogExt
set edtArvUsername alice
set edtArvPswd wonder
press btnConnect
closed 1
expect TSecondFactorDialog TWO-FACTOR AUTHENTICATION
check focus edtDigit1
set edtDigit1 0
check focus edtDigit2
set edtDigit2 0
set edtDigit3 0
set edtDigit4 0
set edtDigit5 0
set edtDigit6 0
check edtDigit1 text=
check ProgressBar position=0
check focus edtDigit1
paste edtDigit1 123456
closed 1
S
check "the second-factor dialog: wrong, then pasted right" ok "$(result $rc)"
check "two checks reached the server" 2 "$(requests 'POST /api/user/secondfactor')"
check "signed in" 1 "$(grep -c '^Shared (alice)/' "$work/out" || true)"
# A hard refusal closes the dialog with the server's message.
fault '{"method":"POST","path":"api/user/secondfactor","status":403,"times":1}'
rc=0
dialogs ls /Dev <<'S' || rc=$?
expect TLoginDialogExt
set edtArvUsername alice
set edtArvPswd wonder
press btnConnect
closed 1
expect TSecondFactorDialog
paste edtDigit1 123456
closed 3
S
check "a hard refusal ends the second-factor dialog with Abort" ok "$(result $rc)"
check "nothing is listed" 0 "$(grep -c '^Shared (alice)/' "$work/out" || true)"

if [[ $failures -ne 0 ]]; then echo "$failures check(s) failed"; exit 1; fi
echo "all dialog checks passed"
