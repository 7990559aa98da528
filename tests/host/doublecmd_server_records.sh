#!/usr/bin/env bash
# What the local vault server holds and what the user sees, in a real host:
# Double Commander under Xvfb with a window manager (openbox), the dialog
# renderer arcavel-ui next to the plugin, the local vault server, the
# session "Dev" with "Files with Passwords" on, a local work folder in the
# right panel.
#   (a) The server answers 404 to "GET public/api/status": signing in still
#       works (the session root lists its boxes), and no request goes to
#       /public/api/status at all.
#   (b) The box's records are refused (403, "safebox.access.denied"):
#       entering "Office (Admin)" brings up one message box "Records" with
#       the server's reason (its text read back from the screen, OCR); a
#       deliberate Ctrl+R a few seconds later says it again; after each box
#       is closed, the host's re-read of the folder brings up no second one
#       (the "Records" windows counted for 6 s; at least one such re-read
#       must have been seen); once the fault is gone Ctrl+R lists the box.
#   (c) F5 of a local pwcert.pem into the box: the certificate's password is
#       asked, "cert-Pa55" typed; the server holds one record pwcert.pem of
#       the template "cert" with attributes.file "pwcert.pem",
#       attributes.filePassword "cert-Pa55" and the file's bytes.
#   (d) F5 of a changed pwcert.pem again, the overwrite question answered
#       Overwrite (any password asked meanwhile answered with another one):
#       the record's update goes before its content, the server holds the
#       record updated once with the new bytes, its filePassword unchanged.
#   (e) F5 of contract.txt and pwcert.pem out of the box, contract.txt's
#       download refused (500): the report "Copy/Move Result"; Tab on the
#       details leaves it open, Tab with the focus on its Ok button closes
#       it, and the keyboard is back in the host.
# Each check prints "ok" or "FAIL"; a screenshot is saved after every step
# (NN-name.png, the report alone as dialog-report.png) with the server's
# access log beside them. A ctest test of the release build (label host;
# about two minutes).
# Needs: doublecmd-gtk xvfb openbox xdotool x11-utils imagemagick
# python3-tk tesseract-ocr curl.
# Usage: doublecmd_server_records.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
source "$(dirname "$0")/../lib/doublecmd.sh"
[[ -x "$(dirname "$plugin")/arcavel-ui" ]] || { echo "no arcavel-ui next to $plugin"; exit 2; }
command -v tesseract >/dev/null || { echo "tesseract (tesseract-ocr) is needed to read the message box"; exit 2; }
mkdir -p "$out"
rm -f "$out"/*.png "$out/access.log"
testlib_work
log=$out/access.log
devserver_start "$devserver" "$work" --access-log "$log"
port=$(cat "$work/port")
user_settings "$work" "$(server_session Dev "$work" '"Domain"="SYSTEM"' '"Files with Passwords"=dword:00000001')"

# The local side: a small certificate file to copy in.
local_dir=$work/local
mkdir -p "$local_dir"
printf -- '-----BEGIN CERTIFICATE-----\nMIIB%s\n-----END CERTIFICATE-----\n' "$RANDOM$RANDOM" > "$local_dir/pwcert.pem"

# The right panel opens on the local folder.
DC_RIGHT_FOLDER=$local_dir

export WINDOW_MANAGER=${WINDOW_MANAGER:-openbox}
start_doublecmd "$plugin" "$work" "$out/dc.log"
unset -f doublecmd

# The server's control endpoints: control METHOD PATH [curl options].
control() { curl -sk -X "$1" "https://127.0.0.1:$port/__control/$2" "${@:3}"; }
# fault METHOD PATH STATUS [BODY]: the server answers that request so until
# the faults are cleared.
fault() {
  control POST faults -H 'Content-Type: application/json' --data-binary @- > /dev/null < <(
    python3 -c 'import json, sys
m, p, s = sys.argv[1:4]
f = {"method": m, "path": p, "status": int(s), "times": -1}
if len(sys.argv) > 4:
    f.update(body=sys.argv[4], contentType="application/json")
print(json.dumps(f))' "$@")
}
# held NAME FIELD...: the fields (dotted paths; "count": how many records
# of that name) of the record of that name as the server holds it, one a
# line, empty when it has none.
held() {
  control GET records | python3 -c '
import json, sys
name, fields = sys.argv[1], sys.argv[2:]
found = [r for r in json.load(sys.stdin)["records"] if r.get("record", {}).get("name") == name]
for f in fields:
    if f == "count":
        print(len(found)); continue
    v = found[0] if found else {}
    for part in f.split("."):
        v = v.get(part, "") if isinstance(v, dict) else ""
    print(v)' "$@"
}
main_window=$(xdotool search --onlyvisible --name "Double Commander" | head -1)
# up TITLE: whether a visible window other than the host's main one has a
# title matching TITLE (the host's own questions are titled just "Double
# Commander").
up() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do [[ $w != "$main_window" ]] && return 0; done
  return 1
}
focused() { xdotool getwindowfocus getwindowname 2>/dev/null || true; }
# Gives the keyboard to the visible window (not the host's main one) whose
# title matches $1: the dialogs take it themselves, this only helps when one
# has not.
focus_window() {
  local id i
  has_focus() {
    local f
    f=$(xdotool getwindowfocus 2>/dev/null || true)
    [[ -n $f && $f != "$main_window" && $(xdotool getwindowname "$f" 2>/dev/null) =~ $1 ]]
  }
  for i in $(seq 20); do has_focus "$1" && return 0; sleep 0.1; done
  id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$main_window" | head -1 || true)
  [[ -n $id ]] || return 1
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null || true
  sleep 0.3
  has_focus "$1"
}
# geometry TITLE: WxH+X+Y of the visible window of that title.
geometry() {
  xwininfo -id "$(xdotool search --onlyvisible --name "$1" | head -1)" | awk '
    /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^  Width/ { w = $NF } /^  Height/ { h = $NF } END { print w "x" h "+" x "+" y }'
}
# dialog_shot NAME TITLE: the window of that title alone, as dialog-NAME.png.
dialog_shot() { import -window root -crop "$(geometry "$2")" +repage "$out/dialog-$1.png"; }
# read_window TITLE: the text of the window of that title as OCR reads it.
read_window() {
  import -window root -crop "$(geometry "$1")" +repage -resize 300% -colorspace Gray "$work/read.png"
  tesseract "$work/read.png" - 2>/dev/null | tr -s ' \n' ' '
}
# window_ids TITLE SECONDS: the ids of the windows of that title that were
# visible at some moment within that time, one a line.
window_ids() {
  local until=$((SECONDS + $2)) ids=""
  while ((SECONDS < until)); do
    ids+=" $(xdotool search --onlyvisible --name "$1" 2>/dev/null | paste -sd ' ' || true)"
    sleep 0.1
  done
  tr ' ' '\n' <<<"$ids" | grep . | sort -u || true
}
# Waits up to $2 seconds for the access log to hold a line matching $1
# after the first $3 lines.
wait_request() {
  local i
  for i in $(seq $(($2 * 4))); do
    grep -qE "$1" <(since "$3") && return 0
    sleep 0.25
  done
  return 1
}
# area GEOMETRY: a checksum of that part of the screen (WxH+X+Y).
area() { import -window root -crop "$1" +repage rgb:- | md5sum | cut -c1-32; }

# --- (a) Signing in while the server answers 404 to the status request --------
echo "== (a) sign-in with GET public/api/status answering 404"
fault GET public/api/status 404
start_lines=$(requests)
keys F12
sleep 2
shot sessions-folder
# "Dev.<ARV>" comes before the help entry.
keys Home Down Return
check_that "the login dialog comes up" wait_window "Login to Dev" 10
shot login-dialog
if focus_window "Login to Dev"; then
  xdotool type --delay 60 demo
  xdotool key Return
fi
check_that "the login dialog goes" wait_no_window "Login to Dev" 10
check_that "the boxes were read" wait_request '^GET /safe/boxes 200$' 10 "$start_lines"
sleep 1
shot session-root
root_listing=$(listing)
echo "     the session root lists: $(paste -sd '|' <<<"$root_listing")"
for box in 'Office (Admin)' 'Personal (Admin)' 'Projects (Admin)' 'Shared (alice)'; do
  check_that "the session root lists $box" grep -qxF "$box" <<<"$root_listing"
done
echo "     requests of the sign-in: $(since "$start_lines" | paste -sd ',')"
check_that "no request went to /public/api/status" \
  bash -c '! grep -q "^[A-Z]* /public/api/status" <<<"$1"' _ "$(since "$start_lines")"

# --- (b) A listing the server refuses ----------------------------------------
echo "== (b) Office (Admin) with its records refused (403)"
fault GET safe/boxes/1/records 403 \
  '{"msg":[{"severity":"ERROR","message":"m:safebox.access.denied","translationKey":"safebox.access.denied","recordId":null}]}'
check_that "the cursor is on Office (Admin)" pick 'Office (Admin)'
before=$(requests)
xdotool key Return
check_that "entering the box brings up the message box Records" wait_window '^Records$' 10
# close_records WHAT: closes the message box "Records" that is up, then
# watches for 6 s: the host reads the folder again once the box is closed,
# and that read must not bring up the same message a second time. Adds the
# re-reads seen to $rereads.
rereads=0
close_records() {
  local closed_at again n
  focus_window '^Records$' || true
  closed_at=$(requests)
  xdotool key Return
  check_that "Enter closes it" wait_no_window '^Records$' 5
  again=$(window_ids '^Records$' 6)
  n=$(since "$closed_at" | grep -c '^GET /safe/boxes/1/records[? ]' || true)
  rereads=$((rereads + n))
  echo "     the box's records were read again $n time(s) in the 6 s after it closed"
  check_that "no second message box after $1" test -z "$again"
  for _ in $(seq "$(grep -c . <<<"$again" || true)"); do
    shot second-records-message
    focus_window '^Records$' && xdotool key Return
    wait_no_window '^Records$' 5 || true
  done
}
if up '^Records$'; then
  sleep 0.5
  shot records-message
  dialog_shot records '^Records$'
  text=$(read_window '^Records$')
  echo "     it reads: $text"
  check_that "it gives the server's reason (safebox.access.denied)" grep -Eqi 'safebox.access.denied' <<<"$text"
  close_records "the first one"
  shot after-records-message
  echo "     requests: $(since "$before" | paste -sd ',')"
  # Later, a read the user asks for is told about again.
  keys ctrl+r
  check_that "Ctrl+R a few seconds later says it again" wait_window '^Records$' 10
  if up '^Records$'; then
    shot records-message-again
    close_records "the one of Ctrl+R"
  fi
  # Without a re-read by the host the two checks above would have had
  # nothing to answer.
  check_that "the host read the folder again after a box closed (what the checks above are about)" test "$rereads" -ge 1
else
  shot no-records-message
fi
control DELETE faults > /dev/null
keys ctrl+r
sleep 2
shot box-after-faults-cleared
box_listing=$(listing)
echo "     Office box lists: $(paste -sd '|' <<<"$box_listing")"
check_that "with the faults cleared, Ctrl+R lists the box (contract.txt)" grep -qx contract.txt <<<"$box_listing"

# --- (c) A certificate file copied in, its password asked --------------------
echo "== (c) F5 of the local pwcert.pem into Office (Admin)"
cp "$local_dir/pwcert.pem" "$work/first.pem"
keys Tab
check_that "the cursor is on the local pwcert.pem" pick pwcert.pem
before=$(requests)
keys F5
wait_window 'Copy file' 5 || true
shot copy-in-dialog
keys Return
# The access code may come first (the session's name as title).
if wait_window '^Dev$' 8; then
  shot access-code
  focus_window '^Dev$' && answer 1234
fi
check_that "the certificate's password is asked" wait_window 'Password|password' 10
if xdotool search --onlyvisible --name 'Password|password' >/dev/null 2>&1; then
  echo "     asked by: $(xdotool search --onlyvisible --name 'Password|password' getwindowname %@ | paste -sd '|')"
  shot password-asked
  focus_window 'Password|password' || true
  answer cert-Pa55
fi
check_that "the content was uploaded" wait_request '^POST /safe/records/[0-9]+/upload/file 200$' 20 "$before"
sleep 1
shot after-copy-in
echo "     requests: $(since "$before" | paste -sd ',')"
mapfile -t got < <(held pwcert.pem count record.template record.attributes.file record.attributes.filePassword content updates uploads)
echo "     the server holds: ${got[0]:-0} record(s) pwcert.pem, template ${got[1]:-?}," \
  "file ${got[2]:-?}, filePassword ${got[3]:-?}, updates ${got[5]:-?}, uploads ${got[6]:-?}"
check_that "the server holds one record pwcert.pem" test "${got[0]:-0}" = 1
check_that "its template is cert" test "${got[1]:-}" = cert
check_that "its attributes.file is pwcert.pem" test "${got[2]:-}" = pwcert.pem
check_that "its attributes.filePassword is cert-Pa55" test "${got[3]:-}" = cert-Pa55
check_that "its content is the file's bytes" test "${got[4]:-}" = "$(base64 -w0 "$work/first.pem")"

# --- (d) The same file again: overwritten ------------------------------------
echo "== (d) F5 of a changed pwcert.pem, overwrite"
printf -- '-----BEGIN CERTIFICATE-----\nMIIC%s second\n-----END CERTIFICATE-----\n' "$RANDOM$RANDOM" > "$local_dir/pwcert.pem"
keys ctrl+r
sleep 1
check_that "the cursor is on the local pwcert.pem" pick pwcert.pem
before=$(requests)
keys F5
wait_window 'Copy file' 5 || true
keys Return
# What comes up until the content is uploaded: the access code, a password
# question (answered with another password, which must not replace the
# stored one), the host's overwrite question (Overwrite has the focus).
asked_password=0 asked_overwrite=0
for _ in $(seq 60); do
  if up '^Double Commander$'; then
    asked_overwrite=$((asked_overwrite + 1))
    shot overwrite-question
    focus_window '^Double Commander$' && xdotool key Return
    sleep 1
  elif up 'Password|password'; then
    asked_password=$((asked_password + 1))
    shot "password-asked-again-$asked_password"
    focus_window 'Password|password' && answer other-Pa55
  elif up '^Dev$'; then
    focus_window '^Dev$' && answer 1234
  elif grep -qE '^POST /safe/records/[0-9]+/upload/file 200$' <(since "$before"); then
    break
  else
    sleep 0.5
  fi
done
sleep 1
shot after-overwrite
echo "     requests: $(since "$before" | paste -sd ',')"
echo "     NOTE the password was asked $asked_password time(s) during the overwrite"
check_that "the overwrite question came up once" test "$asked_overwrite" = 1
update=$(since "$before" | grep -nE '^PUT /safe/records/[0-9]+ 200$' | head -1 | cut -d: -f1)
upload=$(since "$before" | grep -nE '^POST /safe/records/[0-9]+/upload/file 200$' | head -1 | cut -d: -f1)
check_that "the record's update went before its new content" test -n "$update" -a -n "$upload" -a "${update:-0}" -lt "${upload:-0}"
check_that "no record was added" bash -c '! grep -q "^POST /safe/boxes/[0-9]*/records 200$" <<<"$1"' _ "$(since "$before")"
mapfile -t got < <(held pwcert.pem count record.attributes.filePassword content updates uploads record.template)
echo "     the server holds: ${got[0]:-0} record(s) pwcert.pem, filePassword ${got[1]:-?}," \
  "updates ${got[3]:-?}, uploads ${got[4]:-?}, template ${got[5]:-?}"
check_that "the server still holds one record pwcert.pem" test "${got[0]:-0}" = 1
check_that "it was updated once" test "${got[3]:-}" = 1
check_that "its content is the new bytes" test "${got[2]:-}" = "$(base64 -w0 "$local_dir/pwcert.pem")"
check_that "its attributes.filePassword is still cert-Pa55" test "${got[1]:-}" = cert-Pa55
cp "$local_dir/pwcert.pem" "$work/second.pem"

# --- (e) The report after a copy with a failure, closed by Tab on Ok ---------
echo "== (e) F5 of contract.txt and pwcert.pem out, contract.txt refused"
contract_id=$(control GET records | python3 -c '
import json, sys
print(next((r["id"] for r in json.load(sys.stdin)["records"]
            if r.get("record", {}).get("attributes", {}).get("file") == "contract.txt"), ""))')
echo "     contract.txt is record ${contract_id:-?}"
fault POST "safe/records/$contract_id/download/file" 500
rm -f "$local_dir/pwcert.pem"
keys ctrl+r Tab ctrl+KP_Subtract
check_that "the cursor is on contract.txt" pick contract.txt
keys Insert ctrl+s
xdotool type --delay 50 pwcert.pem
sleep 0.5
keys Escape Insert ctrl+shift+x
marked=$(clipboard | paste -sd '|')
echo "     marked: $marked"
check_that "contract.txt and pwcert.pem are marked" test "$marked" = 'contract.txt|pwcert.pem'
before=$(requests)
keys F5
wait_window 'Copy file' 5 || true
shot copy-out-dialog
keys Return
# The access code, and the host's error for contract.txt (Skip has the
# focus), until the report comes.
for _ in $(seq 60); do
  xdotool search --onlyvisible --name 'Copy/Move Result' >/dev/null 2>&1 && break
  if up '^Double Commander$'; then
    shot copy-error
    focus_window '^Double Commander$' && xdotool key Return
    sleep 1
  elif up '^Dev$'; then
    focus_window '^Dev$' && answer 1234
  else
    sleep 0.5
  fi
done
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "the copy with a failure ends with the report" wait_window 'Copy/Move Result' 10
if xdotool search --onlyvisible --name 'Copy/Move Result' >/dev/null 2>&1; then
  sleep 0.5
  shot report
  dialog_shot report 'Copy/Move Result'
  focus_window 'Copy/Move Result' || true
  # The details have the keyboard: Tab moves it on (to "Toggle view").
  xdotool key Tab
  sleep 1
  check_that "Tab on the details leaves the report open" wait_window 'Copy/Move Result' 1
  # The keyboard onto Ok without pressing it: the button pushed with the
  # mouse, which leaves it before letting go.
  report=$(xdotool search --onlyvisible --name 'Copy/Move Result' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$report")"
  IFS='x+' read -r W H X Y <<<"$(geometry 'Copy/Move Result')"
  ok_area="100x36+$((X + W - 110))+$((Y + H - 48))"
  ok_before=$(area "$ok_area")
  xdotool mousemove --window "$report" $((WIDTH - 58)) $((HEIGHT - 28))
  sleep 0.3
  xdotool mousedown 1
  sleep 0.3
  xdotool mousemove --window "$report" 200 $((HEIGHT / 2))
  sleep 0.3
  xdotool mouseup 1
  sleep 0.7
  shot report-ok-focused
  check_that "the report is still open after the press on Ok (released elsewhere)" wait_window 'Copy/Move Result' 1
  check_that "Ok has the keyboard (its focus frame drawn)" test "$(area "$ok_area")" != "$ok_before"
  xdotool key Tab
  check_that "Tab on Ok closes the report" wait_no_window 'Copy/Move Result' 5
  sleep 1
  shot after-report
  echo "     the keyboard is at: $(focused)"
  check_that "the keyboard is back in Double Commander" bash -c '[[ $1 == "Double Commander"* ]]' _ "$(focused)"
  # Left open by a failed check: closed, so that the host can end.
  if xdotool search --onlyvisible --name 'Copy/Move Result' >/dev/null 2>&1; then
    focus_window 'Copy/Move Result' && xdotool key Escape
  fi
else
  shot no-report
fi
check_that "the other record was copied out (pwcert.pem with its new bytes)" cmp -s "$work/second.pem" "$local_dir/pwcert.pem"
check_that "contract.txt was not written" test ! -e "$local_dir/contract.txt"
control DELETE faults > /dev/null

echo "== the whole run"
check_that "no request to /public/api/status at any time" bash -c '! grep -q "^[A-Z]* /public/api/status" "$1"' _ "$log"
echo "requests: $(requests)"
checks_done "all server record checks passed"
