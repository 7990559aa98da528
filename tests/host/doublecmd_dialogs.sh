#!/usr/bin/env bash
# The plugin's own dialogs in a real host: Double Commander under Xvfb with a
# window manager (openbox), the dialog renderer arcavel-ui next to the plugin.
#   - Enter on the session entry "Dev": the login dialog "Login to Dev" comes
#     up with the keyboard focus within a second (measured), the password
#     typed there goes to the dialog (not to the host), and Enter signs in:
#     the session's boxes are listed.
#   - Alt+Enter on an account: the record dialog; Show asks the access code
#     over it, and the keyboard comes back to the record dialog; a copied
#     password outlives the dialog and is cleared at its time-out.
#   - Pointing at a copy button selects its field (the selection's colour in
#     the field), leaving takes the selection away and gives the keyboard
#     back to the field that had it (what is typed next lands there).
#   - The access code runs out while the dialog is open: OK asks it again
#     (the dialog says "Update record") and then stores the change.
#   - The server forgets the sign-in: "Relogin to Arcavel" (naming the
#     session) asks the password, and the listing goes on.
#   - F5 of two local files into a box, the first refused by the server:
#     the report dialog; its Copy puts the details on the clipboard.
#   - F7 at the session root: the new safe box dialog; Alt+Enter on the
#     session entry: the session dialog.
# Each dialog is also saved alone as dialog-NAME.png (the screenshots of
# docs/screenshots). WINDOW_MANAGER=true runs it without a window manager:
# then nothing but the renderer gives the keyboard back to the record dialog
# after the access code (with openbox the window manager does that too).
# Each check prints "ok" or "FAIL"; screenshots go to OUTPUT_DIR. A ctest
# test of the release build (label host; about a minute).
# Needs: doublecmd-gtk xvfb openbox xdotool xclip x11-utils imagemagick.
# Usage: doublecmd_dialogs.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
source "$(dirname "$0")/../lib/doublecmd.sh"
mkdir -p "$out"
rm -f "$out"/*.png "$out/access.log"
testlib_work
log=$out/access.log
devserver_start "$devserver" "$work" --access-log "$log"
# The access code runs out after 4 seconds.
user_settings "$work" "$(server_session Dev "$work" '"Domain"="SYSTEM"' '"AccessCodeTimeout"=dword:00000004')"
[[ -x "$(dirname "$plugin")/arcavel-ui" ]] || { echo "no arcavel-ui next to $plugin"; exit 2; }

# Two local files for a copy into a box, in the right panel.
local_dir=$work/local
mkdir -p "$local_dir"
echo first > "$local_dir/first.txt"
echo second > "$local_dir/second.txt"
# The right panel opens on the local folder.
DC_RIGHT_FOLDER=$local_dir

export WINDOW_MANAGER=${WINDOW_MANAGER:-openbox}
# A short clipboard time-out, to see a copied secret cleared.
export ARCAVEL_CLIPBOARD_SECONDS=8
start_doublecmd "$plugin" "$work" "$out/dc.log"
unset -f doublecmd
# The account's dialog (inside its frame): the name's row at 26, the login's
# at 128, the description's at 162, the note at 216 (its lines 17 pixels
# apart), the password's at 382; the fields from x 170 on, the copy buttons
# at the right end. X and Y: where the dialog's inside is on the screen.
# pixels COLOUR X Y W H: how many pixels of the record dialog's area (relative
# to its window) have that colour (FLTK's selection is navy).
pixels() {
  import -window root "$work/now.png"
  convert "$work/now.png" -crop "$4x$5+$((X + $2))+$((Y + $3))" +repage -format %c histogram:info:- |
    awk -v c="$1" 'index($0, c) { sum += $1 } END { print sum + 0 }'
}
# area X Y W H: a checksum of that area's pixels.
area() {
  import -window root "$work/now.png"
  convert "$work/now.png" -crop "$3x$4+$((X + $1))+$((Y + $2))" +repage rgb:- | md5sum | cut -c1-32
}
inside_at() {
  X=$(xwininfo -id "$1" | awk '/Absolute upper-left X/ { print $NF }')
  Y=$(xwininfo -id "$1" | awk '/Absolute upper-left Y/ { print $NF }')
}
# dialog_shot NAME TITLE: the dialog of that title alone (with a tool tip
# over it), as dialog-NAME.png.
dialog_shot() {
  local id geometry
  id=$(xdotool search --onlyvisible --name "$2" | head -1 || true)
  [[ -n "$id" ]] || return 0
  geometry=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /^  Width/ { w = $NF } /^  Height/ { h = $NF } END { print w "x" h "+" x "+" y }')
  import -window root -crop "$geometry" +repage "$out/dialog-$1.png"
}

keys F12
sleep 3
shot sessions-folder
# "Dev.<ARV>" comes before the help entry.
keys Home Down
start=$(date +%s%N)
xdotool key Return
opened=
for _ in $(seq 60); do
  focus=$(xdotool getwindowfocus getwindowname 2>/dev/null || true)
  if [[ "$focus" == "Login to Dev" ]]; then opened=$(date +%s%N); break; fi
  sleep 0.05
done
check_that "the login dialog has the focus" test -n "$opened"
if [[ -n "$opened" ]]; then
  ms=$(((opened - start) / 1000000))
  echo "     Enter to a focused login dialog: $ms ms"
  check_that "within a second" test "$ms" -le 1000
fi
dialog=$(xdotool search --onlyvisible --name "Login to Dev" | head -1 || true)
check_that "it sits on the host's window (transient for it)" \
  bash -c "xprop -id '$dialog' WM_TRANSIENT_FOR | grep -qi '$(printf '0x%x' "$main_window")'"
shot login-dialog
xdotool type --delay 60 demo
sleep 0.5
shot password-typed
xdotool key Return
sleep 3
check_that "the dialog is gone" bash -c "! xdotool search --onlyvisible --name 'Login to Dev' >/dev/null 2>&1"
check_that "the sign-in reached the server" grep -q '^POST /api/login 200$' "$log"
check_that "the boxes were listed" grep -q '^GET /safe/boxes 200$' "$log"
shot session-root

# --- The record dialog: Alt+Enter on an account, the password shown and
# copied, the dialog closed: the password stays on the clipboard.
# Entries: .., the help folder, Office, ...
keys Home Down Down Return
sleep 2
# Entries: .., the help folder, contract.txt, mail.account, ...
keys Home Down Down Down
shot cursor-on-account
xdotool key alt+Return
check_that "Alt+Enter opens the record dialog" wait_window "Edit Account" 5
record=$(xdotool search --onlyvisible --name "Edit Account" | head -1 || true)
if [[ -z "$record" ]]; then shot no-record-dialog; echo "$failures check(s) failed"; exit 1; fi
eval "$(xdotool getwindowgeometry --shell "$record")"
echo "     record dialog at $X,$Y size ${WIDTH}x$HEIGHT"
shot record-dialog
# The password's row: its show button at the right end.
click_at() { xdotool mousemove --window "$record" "$1" "$2" click 1; sleep 1; }
click_at $((WIDTH - 40)) 382
check_that "Show asks the access code" wait_window "^Dev$" 5
shot access-code
xdotool type --delay 60 1234
xdotool key Return
sleep 2
shot password-shown
check_that "the keyboard came back to the record dialog after the access code" \
  test "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "Edit Account"
# To the control that had it (the name): what is typed lands there.
eval "$(xdotool getwindowgeometry --shell "$record")"
inside_at "$record"
name_shown=$(area 170 16 300 20)
xdotool type --delay 60 x
sleep 0.5
check_that "and the keys reach the field that had them (the name)" test "$(area 170 16 300 20)" != "$name_shown"
xdotool key BackSpace
echo other | xclip -selection clipboard
# The copy button stands left of the hide button once the password shows.
click_at $((WIDTH - 110)) 382
shot password-copied
check_that "the copy put the password on the clipboard" test "$(xclip -o -selection clipboard)" = "Mail-Pa55"
xdotool key Escape
sleep 1.5
check_that "the record dialog is closed" bash -c "! xdotool search --onlyvisible --name 'Edit Account' >/dev/null 2>&1"
check_that "the password outlives the dialog" test "$(xclip -o -selection clipboard)" = "Mail-Pa55"
shot after-record-dialog
sleep 9
check_that "and is cleared at its time-out" test "$(xclip -o -selection clipboard 2>/dev/null || true)" != "Mail-Pa55"

# --- A copy button's preview.
keys alt+Return
# The next call into the plugin tells that the clipboard was cleared.
if wait_window "^Information$" 3; then xdotool key Return; fi
check_that "Alt+Enter opens the record dialog again" wait_window "Edit Account" 5
record=$(xdotool search --onlyvisible --name "Edit Account" | head -1 || true)
if [[ -n "$record" ]]; then
  eval "$(xdotool getwindowgeometry --shell "$record")"
  inside_at "$record"
  name_before=$(area 170 16 300 20)
  login_before=$(area 170 118 300 20)
  xdotool mousemove --window "$record" $((WIDTH - 40)) 128
  sleep 1
  shot copy-preview
  check_that "pointing at the login's copy button selects the login" test "$(pixels '#000080' 170 118 300 20)" -gt 50
  xdotool mousemove --window "$record" 80 300
  sleep 1
  check_that "leaving takes the selection away" test "$(pixels '#000080' 170 118 300 20)" -eq 0
  xdotool type --delay 80 2
  sleep 0.5
  check_that "and the keys go to the field that had the keyboard (the name)" \
    test "$(area 170 16 300 20)" != "$name_before" -a "$(area 170 118 300 20)" = "$login_before"
  shot typed-after-preview
  xdotool key BackSpace
  # The note's row buttons (the note at 216, its lines 17 pixels apart):
  # pointing at the second selects the note's second line.
  click_at 300 280
  xdotool key ctrl+End Return
  xdotool type --delay 60 "second line"
  xdotool key Return
  xdotool type --delay 60 "third line"
  xdotool mousemove --window "$record" $((WIDTH - 40)) 245
  sleep 1
  check_that "pointing at the note's second row button selects its second line" \
    test "$(pixels '#000080' 170 237 300 15)" -gt 50 -a "$(pixels '#000080' 170 220 300 15)" -eq 0
  shot note-row-preview
  dialog_shot record "Edit Account"
  xdotool mousemove --window "$record" 80 300
  sleep 0.5
  xdotool key Escape
  wait_no_window "Edit Account" 5 || true
fi

# --- The access code runs out while the dialog is open: OK asks it again.
: > "$log"
keys alt+Return
wait_window "Edit Account" 5 || true
record=$(xdotool search --onlyvisible --name "Edit Account" | head -1 || true)
if [[ -n "$record" ]]; then
  eval "$(xdotool getwindowgeometry --shell "$record")"
  click_at $((WIDTH - 40)) 382
  if wait_window "^Dev$" 5; then answer 1234; fi
  sleep 5
  click_at 300 162
  xdotool key End
  xdotool type --delay 60 ", checked"
  xdotool key Return
  check_that "OK after the code ran out asks it again" wait_window "^Dev$" 5
  shot access-code-update-record
  dialog_shot access-code-update "^Dev$"
  answer 1234
  check_that "and the record dialog closes" wait_no_window "Edit Account" 5
  check_that "the update was refused without the code, then stored" test \
    "$(grep -oE '^PUT /safe/records/10 [0-9]+' "$log" | cut -d' ' -f3 | paste -sd' ')" = "403 200"
fi

# --- The server forgets the sign-in: the password is asked again.
curl -sk -X POST "https://127.0.0.1:$(cat "$work/port")/__control/expire-sessions" > /dev/null
keys ctrl+r
check_that "a lost sign-in asks the password again" wait_window "Relogin to Arcavel" 5
shot relogin-dialog
dialog_shot relogin "Relogin to Arcavel"
xdotool type --delay 60 demo
xdotool key Return
check_that "and the dialog goes" wait_no_window "Relogin to Arcavel" 5
sleep 2
shot after-relogin

# --- F5 of two local files into the box, the first refused: the report.
curl -sk -X POST "https://127.0.0.1:$(cat "$work/port")/__control/faults" \
  -d '{"method":"POST","path":"safe/boxes/1/records","status":500,"times":1}' > /dev/null
keys Tab ctrl+a F5
sleep 1.5
shot copy-in-dialog
keys Return
if wait_window "^Dev$" 5; then answer 1234; fi
# The host asks about the file the server refused: Skip.
if wait_window "^Double Commander$" 10; then keys Return; fi
check_that "a copy with a failure ends with the report" wait_window "Copy/Move Result" 20
shot report
dialog_shot report "Copy/Move Result"
echo other | xclip -selection clipboard
keys alt+c
sleep 1
check_that "its Copy puts the details on the clipboard" \
  bash -c "xclip -o -selection clipboard | grep -q 'first.txt' && xclip -o -selection clipboard | grep -q 'WRITE'"
keys Return
check_that "and OK closes it" wait_no_window "Copy/Move Result" 5
keys ctrl+KP_Subtract Tab

# --- F7 at the session root: the new safe box dialog (cancelled).
keys BackSpace
sleep 2
keys F7
sleep 1.5
xdotool type --delay 60 Gamma
xdotool key Return
check_that "F7 at the session root opens the new safe box dialog" wait_window "New Safe Box" 5
shot new-safe-box
dialog_shot new-safe-box "New Safe Box"
xdotool key Escape
check_that "Cancel creates nothing" bash -c "! grep -qE '^POST /safe/boxes[ ?]' '$log'"
sleep 1

# --- Alt+Enter on the session entry: the session dialog.
keys F12
sleep 2
keys Home Down
xdotool key alt+Return
check_that "Alt+Enter on the session entry opens the session dialog" wait_window "Session Configuration" 5
shot session-dialog
dialog_shot session "Session Configuration"
xdotool key Escape
wait_no_window "Session Configuration" 5 || true
checks_done "all dialog checks passed"
