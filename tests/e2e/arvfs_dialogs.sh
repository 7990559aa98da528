#!/usr/bin/env bash
# End to end: the plugin's own dialogs, answered by arvfs --dialogs (a
# scripted renderer) against the local vault server: the login dialog
# (Connect only when filled, Cancel sends nothing, an empty domain stored as
# SYSTEM), the second-factor dialog (a wrong code, then the right one pasted;
# a hard refusal closes it with the server's message), the record dialogs
# (Show asks the access code, again after a wrong one; an edited password
# and name saved; view only without editing; a card's expiration left alone
# when only the note changed, west of UTC; after a hide nothing secret is
# sent; the record id labelled; the access code asked again while the
# changes are stored says "Update record"), signing in again (the session
# named, the address without a trailing "/"), the session dialog (switches
# and time-out saved, Enrich, Test against the server and an address where
# none answers; a machine-wide session shown read-only with its identity
# selectable; no encryption offered on Linux), a new session and a new safe
# box through their dialogs.
# Usage: arvfs_dialogs.sh ARVFS PLUGIN DEVSERVER ARV
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$3 arv=$4
testlib_work
host_init "$1" "$work"
start_server() { devserver_start "$devserver" "$work" "$@"; }
start_server
# seed NAME USER [VALUE LINES...]: the user's settings hold one session.
seed() {
  local name=$1 user=$2
  shift 2
  { echo "$settings_header"; echo; session_section "$name" "$url" "$user" "$pin" "$@"; } > "$work/seed.reg"
  settings_load "$work/seed.reg"
}
# value_line NAME [SESSION]: the line of a value of the session's key (Dev).
value_line() {
  settings_dump "$work/now.reg"
  awk -v key="Sessions\\${2:-Dev}]" -v name="\"$1\"=" '
    /^\[/ { inside = index($0, key) > 0 }
    inside && index($0, name) == 1 { print }' "$work/now.reg"
}
requests() { grep -cE "^$1 " "$work/access.log" || true; }
fault() { curl -sk -X POST "$url/__control/faults" -d "$1" > /dev/null; }
# dialogs SCRIPT ARVFS-ARGS...: runs the host with the dialog script given on
# standard input; its transcript goes to $work/dialogs.log.
dialogs() {
  cat > "$work/script"
  host_run --plugin "$plugin" --dialogs "$work/script" "$@" < /dev/null > "$work/out" 2> "$work/dialogs.log"
}
# props PATH: Alt+Enter on an entry, in the folder listed first (as a file
# manager shows it before the user presses the keys); the script on stdin.
props() {
  local parent=${1%/*}
  printf 'ls "%s"\nexec --verb properties "%s"\n' "${parent:-/}" "$1" > "$work/commands"
  dialogs run "$work/commands"
}
result() { [[ $1 -eq 0 ]] && echo ok || { echo "failed ($1)"; sed 's/^/    /' "$work/dialogs.log" | grep -E 'FAILED|arvfs' >&2 || true; }; }
# The entries of a folder, signed in through the host's prompts.
fs_list() { host_run --plugin "$plugin" --answer '' --answer '' --answer demo ls "$1" < /dev/null 2> /dev/null | cut -f1; }
# The login as Admin, as a script's first lines.
login='expect TLoginDialogExt Login to Dev
set edtArvPswd demo
press btnConnect
closed 1'
# The access code 1234 typed into its dialog, as a script's lines.
code='expect TAccessCodeDialog Dev
set edtArvAccessCode 1234
press btnOK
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
check "the login dialog: Connect only with user and password, Cancel (the script matched; no sign-in: exit 4)" "failed (4)" "$(result $rc 2> /dev/null)"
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
check "a hard refusal ends the second-factor dialog with Abort (the script matched; no sign-in: exit 4)" "failed (4)" "$(result $rc 2> /dev/null)"
check "nothing is listed" 0 "$(grep -c '^Shared (alice)/' "$work/out" || true)"

# ---- Record dialogs.
seed Dev Admin '"Domain"="SYSTEM"'
office="/Dev/Office (Admin)"
alpha="/Dev/Projects (Admin)/Alpha (Admin)"
arv_show() { ARV_PASSWORD=demo ARV_ACCESS_CODE=1234 "$arv" --url "$url" --user Admin --pin "$pin" show "$1" 2>&1; }
# Show asks the access code; a wrong one is asked again with the reason; the
# password and the name's case are edited and saved.
rc=0
props "$office/vpn.secretaccount" <<S || rc=$?
$login
expect TSecAccountDialogForm Edit Secret Account
check labRecId label=Record Id:
check stRecId text=11
check edtLogin text=
check edtLogin readonly=true
check sbSecLoginCopy visible=false
press sbShowSecureGroup
expect TAccessCodeDialog Dev
check Info text=
set edtArvAccessCode 9999
press btnOK
closed 1
expect TAccessCodeDialog Dev
check Info text=Invalid access code
set edtArvAccessCode 1234
press btnOK
closed 1
check edtLogin text=vpnuser
check edtPassword masked=true
press sbShowPswd
check edtPassword text=Vpn-Secret
set edtPassword New-Secret-1
set edtName VPN
press btnOK
closed 1
S
check "the record dialog: the access code asked, again after a wrong one, then saved" ok "$(result $rc)"
arv_show 11 > "$work/record"
contains "the new password is stored" 'password = New-Secret-1' "$work/record"
contains "and the name's new case" 'name = VPN' "$work/record"
check "the server holds the new password twice and the new name" $'New-Secret-1 New-Secret-1 VPN' \
  "$(held "$url" VPN password) $(held "$url" VPN passwordRe) $(held "$url" VPN name)"

# The access code runs out while the dialog is open: storing the changes
# asks it again, saying why. Against both readings of a missing code: a 403
# with its key, and (the server started with --alternate-answers) a 400
# whose text names the missing parameter.
for refused in 403 400; do
  if [[ $refused == 400 ]]; then
    devserver_stop
    start_server --alternate-answers
  fi
  seed Dev Admin '"Domain"="SYSTEM"' '"AccessCodeTimeout"=dword:00000001'
  : > "$work/access.log"
  rc=0
  props "$office/vpn.secretaccount" <<S || rc=$?
$login
expect TSecAccountDialogForm Edit Secret Account
press sbShowSecureGroup
$code
set edtLogin vpnuser2
sleep 1500
press btnOK
expect TAccessCodeDialog Dev
check Info text=Update record
set edtArvAccessCode 1234
press btnOK
closed 1
S
  check "an access code asked while a record is stored says \"Update record\" ($refused)" ok "$(result $rc)"
  check "the update was refused without the code, then stored ($refused)" "$refused 200" \
    "$(grep -oE '^PUT /safe/records/11 [0-9]+' "$work/access.log" | cut -d' ' -f3 | paste -sd' ')"
  contains "the changed login is stored ($refused)" 'sec-loginName = vpnuser2' <(arv_show 11)
  # (renamed VPN above; the server started again holds the demo vault anew)
  check "the server holds the changed login ($refused)" "vpnuser2" \
    "$(held "$url" "$([[ $refused == 403 ]] && echo VPN || echo vpn)" attributes.sec-loginName)"
done
devserver_stop
start_server

# Signing in again (the server forgot the sign-in): the dialog names the
# session and shows the address as the login dialog does.
seed Dev Admin '"Domain"="SYSTEM"'
printf 'ls /Dev\nsystem curl -sk -o /dev/null -X POST %s/__control/expire-sessions\nls "%s"\n' "$url" "$office" \
  > "$work/commands"
rc=0
dialogs run "$work/commands" <<S || rc=$?
$login
expect TLoginDialog Relogin to Arcavel
check stArvSession text=Dev
check stArvUrl text=$url
check stArvUsername text=Admin
set edtArvPswd demo
press btnConnect
closed 1
S
check "signing in again names the session, the address without a trailing /" ok "$(result $rc)"
check "and lists the box" 1 "$(grep -c '^contract.txt' "$work/out" || true)"

# Editing off in the session: the dialog only shows the record.
seed Dev Admin '"Domain"="SYSTEM"' '"Editable Records"=dword:00000000'
rc=0
props "$office/mail.account" <<S || rc=$?
$login
expect TAccountDialogForm Account
check btnOK visible=false
check btnClose visible=true
check stInfo text=Editing records is disabled in the configuration
check edtName readonly=true
press btnClose
closed 2
S
check "with editing off only Close" ok "$(result $rc)"

# A card's expiration stays as stored when only the note is edited (west
# of UTC the shown local date read back as local midnight would move it).
seed Dev Admin '"Domain"="SYSTEM"'
card=$(fs_list "$alpha" | grep -m1 '^Visa' || true)
rc=0
TZ=America/New_York props "$alpha/$card" <<S || rc=$?
$login
expect TCreditCardDialogForm Edit Credit Card
press sbShowSecFields
$code
check edtExpirationDate text=2027-05-30
set memNote only the note
press btnOK
closed 1
S
check "the card dialog: only the note edited" ok "$(result $rc)"
arv_show 14 > "$work/record"
contains "the expiration is unchanged" 'expiration = 2027-05-31T00:00:00.000Z' "$work/record"
contains "the note is saved" 'note = only the note' "$work/record"
# Reveal, hide, OK: the update carries no secret field.
curl -sk -X DELETE "$url/__control/requests" > /dev/null
rc=0
props "$alpha/$card" <<S || rc=$?
$login
expect TCreditCardDialogForm
press sbShowSecFields
$code
press sbHideSecFields
check edtNumber text=
set edtDescription after a hide
press btnOK
closed 1
S
check "reveal, hide and OK" ok "$(result $rc)"
curl -sk "$url/__control/requests" | python3 -c '
import base64, json, sys
bodies = [base64.b64decode(r["body"]).decode("utf-8", "replace") for r in json.load(sys.stdin)["requests"]
          if r["method"] == "PUT"]
print(len(bodies), *["secret" if any(k in b for k in ("number", "cvv", "\"pin\"", "sec-note")) else "clean" for b in bodies])
' > "$work/puts"
check "one update, without any secret field" "1 clean" "$(cat "$work/puts")"

# ---- The session dialog: Alt+Enter on the session entry.
seed Dev Admin '"Domain"="SYSTEM"'
rc=0
start=$(date +%s%N)
props "/Dev.<ARV>" <<S || rc=$?
expect TSessionConfigDialogForm Session Configuration
check edtName text=Dev
check ledACTimeout text=5
check cbxVersionSystem items=Never|Filenaname_ver_(Date)_(User)_(Domain)|Filename_ver_(Number)|Filenaname_ver_(Date)_(User)
set ledACTimeout 2
set chbEditable off
set chbGrouping on
press btnEnrich
check edtName text=Dev_AC2-NOPWD-RECRO-NOVER
set edtName Dev
press btnTest
message information Success!
set edtURL https://10.255.255.1:8443
press btnTest
message error Arcavel not found.
set edtURL $url
press btnOK
closed 1
S
elapsed=$((($(date +%s%N) - start) / 1000000))
check "the session dialog: Enrich, Test, saved" ok "$(result $rc)"
check "an address where nothing answers is reported within 3 s" yes "$([[ $elapsed -lt 3000 ]] && echo yes || echo "no ($elapsed ms)")"
check "the time-out is saved in seconds" '"AccessCodeTimeout"=dword:00000078' "$(value_line AccessCodeTimeout)"
check "editing records is off" '"Editable Records"=dword:00000000' "$(value_line 'Editable Records')"
check "error lines are grouped" '"Error grouping"=dword:00000001' "$(value_line 'Error grouping')"

# A machine-wide session (a read-only store): the identity can be selected,
# not changed; nothing can be confirmed. Linux has no file encryption: the
# switch is off and says so.
if [[ -z "${host_wine:-}" ]]; then
{
  echo "[$machine_settings_key]"
  settings_dump /dev/stdout | settings_top_values
  echo "[$machine_settings_key\\Sessions\\Central]"
  echo '"URL"="https://central.example"'
  echo '"Username"="ann"'
} > "$work/central.reg"
rc=0
ARCAVEL_REGISTRY_HKLM=$work/central.reg props "/Central.<ARV>" <<'S' || rc=$?
expect TSessionConfigDialogForm Session Configuration
check edtURL text=https://central.example
check edtURL enabled=true
check edtURL readonly=true
check edtUsername enabled=true
check edtUsername readonly=true
set edtUsername bob
check edtUsername text=ann
check btnOK visible=false
check btnTest enabled=true
check btnEnrich enabled=false
check chbEncrypting enabled=false
check chbEncrypting checked=false
check chbEncrypting label=Encrypt files in the Temp folder of user's profile (not available on this system)
press btnClose
closed 2
S
check "a machine-wide session: the identity read-only but selectable, no encryption on Linux" ok "$(result $rc)"
fi

# ---- A new session through its dialog (F7 in the sessions folder).
rc=0
printf 'ls /\nmkdir /Work\n' > "$work/commands"
dialogs run "$work/commands" <<S || rc=$?
expect TSessionConfigDialogForm Configuration of a new Session
check edtName text=Work
check btnOK enabled=false
set edtURL https://vault.example:8443
set edtUsername ann
press btnOK
closed 1
S
check "a new session through the dialog" ok "$(result $rc)"
settings_dump "$work/now.reg"
contains "is stored with its address" '"URL"="https://vault.example:8443"' "$work/now.reg"

# ---- A new safe box through its dialog (F7 at the session root).
curl -sk -X DELETE "$url/__control/requests" > /dev/null
rc=0
printf 'ls /Dev\nmkdir /Dev/Gamma\n' > "$work/commands"
dialogs run "$work/commands" <<S || rc=$?
$login
expect TTCNewSafeBoxForm New Safe Box
check ledSafeBoxName text=Gamma
check rgKindOfSafeBox selected=0
check rgTypeOfSafeBox selected=1
select rgTypeOfSafeBox 0
press btOK
closed 1
S
check "a new safe box through the dialog" ok "$(result $rc)"
curl -sk "$url/__control/requests" | python3 -c '
import base64, json, sys
for r in json.load(sys.stdin)["requests"]:
    if r["method"] == "POST" and r["target"].startswith("/safe/boxes"):
        print(base64.b64decode(r["body"]).decode())
' > "$work/boxes"
contains "a private safe box named Gamma" '"name":"Gamma","passwordPattern":"","privateBox":true' "$work/boxes"

# ---- The versioning choice before an edited file goes back (the session
# allows it): the user picks numbered versions, and a new version is stored.
seed Dev Admin '"Domain"="SYSTEM"' '"Allowed Version Change"=dword:00000001'
edit=$(host_tempdir)/contract.txt
printf '%s\n' "ls \"$office\"" "open \"$office/contract.txt\"" \
  "get --overwrite \"$office/contract.txt\" $(host_local "$edit")" "system echo edited>> $(host_local "$edit")" \
  "put --overwrite $(host_local "$edit") \"$office/contract.txt\"" "ls \"$office\"" > "$work/commands"
rc=0
dialogs run "$work/commands" <<S || rc=$?
$login
$code
expect TVerSysDialog Change Versioning Mode
check cbxVersionSystem selected=0
select cbxVersionSystem 2
press btnOk
closed 1
S
check "the versioning choice before the edited file is stored" ok "$(result $rc)"
check "a numbered version is stored beside the record" 1 "$(grep -cE '^contract_ver_[0-9]+\.txt' "$work/out" || true)"

# ---- The report after a multi-file copy with one failure.
seed Dev Admin '"Domain"="SYSTEM"'
printf 'first\n' > "$work/first.txt"
printf 'second\n' > "$work/second.txt"
office_id=$(grep -o '^GET /safe/boxes/[0-9]*/records' "$work/access.log" | head -1 | cut -d/ -f4)
fault "{\"method\":\"POST\",\"path\":\"safe/boxes/$office_id/records\",\"status\":500,\"times\":1}"
printf 'ls "%s"\ncpin "%s" "%s" "%s"\n' "$office" "$(host_local "$work/first.txt")" "$(host_local "$work/second.txt")" \
  "$office" > "$work/commands"
rc=0
dialogs run "$work/commands" <<S || rc=$?
$login
$code
expect TCopyMoveResultDlg Copy/Move Result
check stRecOk label=Copied Files/Records:
check stRecOkCount text=1
check stRecErrCount text=1
press btnToggleView
press btnOK
closed 1
S
# (the copy itself fails: one file did not arrive)
check "the report dialog after a copy with one failure" "1 0" \
  "$rc $(grep -c 'arvfs: dialog script' "$work/dialogs.log" || true)"
contains "its details name the failed file" "first.txt" "$work/dialogs.log"
check "the toggled view is kept for the session" '"Error grouping"=dword:00000001' "$(value_line 'Error grouping')"

checks_done "all dialog checks passed"
