#!/usr/bin/env bash
# The plugin's own dialogs in a real host: Double Commander under Xvfb with a
# window manager (openbox), the dialog renderer arcavel-ui next to the plugin.
#   - Enter on the session entry "Dev": the login dialog "Login to Dev" comes
#     up with the keyboard focus within a second (measured), the password
#     typed there goes to the dialog (not to the host), and Enter signs in:
#     the session's boxes are listed.
# Each check prints "ok" or "FAIL"; screenshots go to OUTPUT_DIR. Not part of
# CI (it needs a display server and takes a minute).
# Needs: doublecmd-gtk xvfb openbox xdotool xclip x11-utils imagemagick.
# Usage: doublecmd_dialogs.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
source "$(dirname "$0")/doublecmd_lib.sh"
mkdir -p "$out"
rm -f "$out"/*.png "$out/access.log"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT
log=$out/access.log
start_devserver "$devserver" "$work" "$log"
user_settings "$work" "$(session Dev "$work" '"Domain"="SYSTEM"')"
[[ -x "$(dirname "$plugin")/arcavel-ui" ]] || { echo "no arcavel-ui next to $plugin"; exit 2; }

export WINDOW_MANAGER=${WINDOW_MANAGER:-openbox}
# A short clipboard time-out, to see a copied secret cleared.
export ARCAVEL_CLIPBOARD_SECONDS=8
start_doublecmd "$plugin" "$work" "$out/dc.log"
main_window=$(xdotool search --name "Double Commander" | head -1)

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
check "the login dialog has the focus" test -n "$opened"
if [[ -n "$opened" ]]; then
  ms=$(((opened - start) / 1000000))
  echo "     Enter to a focused login dialog: $ms ms"
  check "within a second" test "$ms" -le 1000
fi
dialog=$(xdotool search --onlyvisible --name "Login to Dev" | head -1 || true)
check "it sits on the host's window (transient for it)" \
  bash -c "xprop -id '$dialog' WM_TRANSIENT_FOR | grep -qi '$(printf '0x%x' "$main_window")'"
shot login-dialog
xdotool type --delay 60 demo
sleep 0.5
shot password-typed
xdotool key Return
sleep 3
check "the dialog is gone" bash -c "! xdotool search --onlyvisible --name 'Login to Dev' >/dev/null 2>&1"
check "the sign-in reached the server" grep -q '^POST /api/login 200$' "$log"
check "the boxes were listed" grep -q '^GET /safe/boxes 200$' "$log"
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
check "Alt+Enter opens the record dialog" wait_window "Edit Account" 5
record=$(xdotool search --onlyvisible --name "Edit Account" | head -1 || true)
if [[ -z "$record" ]]; then shot no-record-dialog; echo "$failures check(s) failed"; exit 1; fi
eval "$(xdotool getwindowgeometry --shell "$record")"
echo "     record dialog at $X,$Y size ${WIDTH}x$HEIGHT"
shot record-dialog
# The password's row: its show button at the right end.
click_at() { xdotool mousemove --window "$record" "$1" "$2" click 1; sleep 1; }
click_at $((WIDTH - 40)) 382
check "Show asks the access code" wait_window "^Dev$" 5
shot access-code
xdotool type --delay 60 1234
xdotool key Return
sleep 2
shot password-shown
echo other | xclip -selection clipboard
# The copy button stands left of the hide button once the password shows.
click_at $((WIDTH - 110)) 382
shot password-copied
check "the copy put the password on the clipboard" test "$(xclip -o -selection clipboard)" = "Mail-Pa55"
xdotool key Escape
sleep 1.5
check "the record dialog is closed" bash -c "! xdotool search --onlyvisible --name 'Edit Account' >/dev/null 2>&1"
check "the password outlives the dialog" test "$(xclip -o -selection clipboard)" = "Mail-Pa55"
shot after-record-dialog
sleep 9
check "and is cleared at its time-out" test "$(xclip -o -selection clipboard 2>/dev/null || true)" != "Mail-Pa55"
if [[ $failures -ne 0 ]]; then echo "$failures check(s) failed"; exit 1; fi
echo "all dialog checks passed"
