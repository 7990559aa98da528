#!/usr/bin/env bash
# How the plugin behaves in a real host at a few places where a file manager
# and the plugin could disagree: Double Commander under Xvfb with a throw-away
# configuration, the local vault server with two sessions on it (Dev and
# Dev2, the same server), the dialog renderer arcavel-ui next to the plugin.
#   (b) a path into Dev whose login dialog is cancelled shows the way back;
#       Enter on ".." (and, again, on "__Press Enter here to go to Sessions
#       folder__") reaches the sessions folder with no second login dialog
#       and no sign-in sent;
#   (a) Enter on Dev once it is signed in: the plugin's question "Session
#       ... is already connected" answered No leaves the panel in the
#       sessions folder, with nothing sent to sign in anew;
#   (c) Enter on mail.account puts its password on the clipboard (read by
#       xclip); it stays over the host's own re-read, and the change of
#       directory that follows clears it; noted besides: what a slower OK on
#       the plugin's "copied" message does to it;
#   (f) the file associations of docs/doublecmd.md (extassoc.xml) in the configuration:
#       mail.account and vpn.secretaccount are drawn with the project's
#       icons, not with the host's default icon (screenshot crops compared
#       with unknown.png and with the .ico files);
#   (d) F5 of mail.account from Dev's box Office into Dev2's box Copies with
#       "mail-copy.account" typed as the target: Copies holds exactly one
#       account "mail-copy" and nothing named "mail";
#   (e) a copy between the sessions whose sign-in the server forgot: the
#       plugin's "Relogin to Arcavel" dialog comes up on the host's worker;
#       Alt+X and Yes to the host's question end the host within 10 s, and
#       no arcavel-ui is left.
# Each check prints "ok" or "FAIL"; screenshots go to OUTPUT_DIR (NN-name.png)
# with the server's access log. FIDELITY_BREAK=LETTERS makes the test itself
# do the wrong thing for those checks (a: Yes to the question, b: the path
# entered again instead of going back, c: no change of directory, d: the
# proposed name kept, e: No to the quit question, f: no file associations),
# to see each check fail. A ctest test of the release build (label host;
# about three minutes).
# Needs: doublecmd-gtk xvfb xdotool xclip imagemagick python3-tk curl.
# Usage: doublecmd_fidelity.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
source "$(dirname "$0")/../lib/doublecmd.sh"
icons=$(dirname "$plugin")/icons
broken=${FIDELITY_BREAK:-}
breaks() { [[ $broken == *"$1"* ]]; }
mkdir -p "$out"
rm -f "$out"/*.png "$out/access.log"
testlib_work
log=$out/access.log
devserver_start "$devserver" "$work" --access-log "$log"
port=$(cat "$work/port")
[[ -x "$(dirname "$plugin")/arcavel-ui" ]] || { echo "no arcavel-ui next to $plugin"; exit 2; }
[[ -f "$icons/acc.ico" ]] || { echo "no icons folder next to $plugin"; exit 2; }
# The domain is set, so that the login dialog opens with the keyboard in
# the password field.
user_settings "$work" "$(server_session Dev "$work" '"Domain"="SYSTEM"')" "$(server_session Dev2 "$work" '"Domain"="SYSTEM"')"

# The test's own requests at the server, signed in as Admin with a cookie
# jar of its own: METHOD PATH [curl options].
api() {
  local method=$1 path=$2
  shift 2
  curl -sk -b "$work/jar" -c "$work/jar" -X "$method" "$@" "https://127.0.0.1:$port$path"
}
# The records of box $1, one a line as "id name template".
records_of() {
  api GET "/safe/boxes/$1/records" | python3 -c '
import json, sys
for r in json.load(sys.stdin).get("records", []):
    print(r["id"], r["name"], r["template"])'
}
# An empty shared box Copies in the root: the target of the copy.
api POST /api/login -d 'login=Admin&password=demo' >/dev/null
copies_id=$(api POST /safe/boxes/0 -H 'Content-Type: application/json' \
  -d '{"name":"Copies","privateBox":false,"type":"SAFEBOX","parentId":0}' |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["id"])')
echo "     the box Copies: $copies_id"

# start_doublecmd writes the default configuration and registers the plugin,
# then starts the host for good: this wrapper adds, just before that start,
# the file associations the README tells users to make (one file type per
# record kind with its icon) and F11 bound to the path of the session Dev.
doublecmd() {
  if ! breaks f; then
    cat > "$work/cfg/extassoc.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<doublecmd DCVersion="1.0.10">
  <ExtensionAssociation>
    <FileType><Name>Vault account</Name><IconFile>$icons/acc.ico</IconFile><ExtensionList>account</ExtensionList><Actions/></FileType>
    <FileType><Name>Vault secret account</Name><IconFile>$icons/sec.ico</IconFile><ExtensionList>secretaccount</ExtensionList><Actions/></FileType>
    <FileType><Name>Vault card</Name><IconFile>$icons/cred.ico</IconFile><ExtensionList>creditcard</ExtensionList><Actions/></FileType>
    <FileType><Name>Vault session</Name><IconFile>$icons/1arv.ico</IconFile><ExtensionList>&lt;ARV&gt;</ExtensionList><Actions/></FileType>
  </ExtensionAssociation>
</doublecmd>
XML
  fi
  python3 - "$work/cfg/shortcuts.scf" <<'PY'
import sys
path = sys.argv[1]
s = open(path).read()
key = ('<Hotkey><Shortcut>F11</Shortcut><Command>cm_ChangeDir</Command>'
       '<Param>activepath=wfx://Arcavel/Dev/</Param></Hotkey>')
s = s.replace('<Form Name="Main">', '<Form Name="Main">' + key, 1)
open(path, "w").write(s)
PY
  exec /usr/bin/doublecmd "$@"
}
start_doublecmd "$plugin" "$work" "$out/dc.log"
unset -f doublecmd
host_pid=$doublecmd_pid
alive() { kill -0 "$host_pid" 2>/dev/null; }
# The renderers this host started (its children, taken while it runs) that
# are still there.
renderers() { local pid; for pid in $ui_pids; do kill -0 "$pid" 2>/dev/null && echo "$pid"; done | paste -sd, || true; }

# The keyboard to a panel: the host's window gets the X focus (no window
# manager gives it back once a dialog of the renderer is gone), then a click
# into the empty part of the panel's list (every list here is short) makes
# that panel the active one without moving its cursor.
panel() {
  xdotool windowfocus --sync "$main_window" 2>/dev/null || true
  if [[ $1 == left ]]; then xdotool mousemove 300 585 click 1; else xdotool mousemove 900 585 click 1; fi
  sleep 0.5
}
# Signs in through the login dialog titled $1 (the password typed).
sign_in() {
  if wait_window "^$1\$" 8; then
    sleep 0.5
    xdotool type --delay 50 demo
    xdotool key Return
    wait_no_window "^$1\$" 8 || true
    sleep 1.5
  else
    echo "     no window \"$1\""
  fi
}
# Answers the access-code dialog (titled with the session's name) if it
# comes up within $1 seconds.
access_code() {
  if wait_window '^Dev$' "$1"; then
    sleep 0.5
    xdotool type --delay 50 1234
    xdotool key Return
    wait_no_window '^Dev$' 5 || true
    echo "     (the access code was asked for)"
  fi
}
xclip_reads() { timeout 5 xclip -o -selection clipboard 2>/dev/null || true; }
# Whether a window titled $1 comes up within $2 seconds (noted in $seen).
comes_up() {
  if wait_window "$1" "$2"; then seen="$seen|$(windows)"; return 0; fi
  return 1
}
# Whether the left panel lists the sessions folder (read again once after a
# pause: keys sent while the host still loads a folder can be lost).
sessions_folder() {
  local entries expected='Dev.<ARV>|Dev2.<ARV>|__ use F3 to view HELP __' try
  for try in 1 2; do
    panel left
    sleep 1
    entries=$(listing | paste -sd '|')
    echo "     the panel lists: $entries"
    [[ $entries == "$expected" ]] && return 0
    sleep 2
  done
  return 1
}
logins_since() { since "$1" | grep -c '^POST /api/login ' || true; }

# --- (b) the way back after a cancelled sign-in ----------------------------
for way in dotdot entry; do
  echo "== (b) a cancelled sign-in, then Enter on the way back ($way)"
  before=$(requests)
  panel left
  keys F12
  sleep 2
  keys F11
  check_that "F11 (the path /Dev) brings up the login dialog" wait_window '^Login to Dev$' 8
  shot "b-$way-login-dialog"
  keys Escape
  check_that "Cancel closes it" wait_no_window '^Login to Dev$' 5
  seen=
  comes_up '^Login to Dev$' 3 && true
  panel left
  shot "b-$way-after-cancel"
  back=$(listing)
  [[ $back == *__Press* ]] || { sleep 2; panel left; back=$(listing); }
  echo "     the panel lists: $(paste -sd '|' <<<"$back")"
  check_that "the panel shows the way back to the sessions folder" grep -qx '__Press Enter here to go to Sessions folder__' <<<"$back"
  if breaks b; then
    keys F11
  elif [[ $way == dotdot ]]; then
    keys Home Return
  else
    check_that "the cursor is on the way-back entry" pick '__Press Enter here to go to Sessions folder__'
    keys Return
  fi
  comes_up '^Login to Dev$' 5 && { shot "b-$way-second-dialog"; keys Escape; sleep 1; }
  sleep 1
  # Measured: a key sent soon after the renderer's window went is at times
  # lost (the host never saw it: nothing asked, nothing sent, the panel
  # unchanged). Then the Enter is sent once more, and said so.
  if [[ -z $seen && $way == dotdot ]] && ! breaks b && [[ $(since "$before" | grep -vc '^GET /public/api/status ') == 0 ]]; then
    panel left
    if [[ $(listing) == '__Press Enter here to go to Sessions folder__' ]]; then
      echo "     NOTE the host did not take the Enter on \"..\": sent again"
      keys Home Return
      comes_up '^Login to Dev$' 5 && { shot "b-$way-second-dialog"; keys Escape; sleep 1; }
      sleep 1
    fi
  fi
  shot "b-$way-after-enter"
  echo "     requests: $(since "$before" | paste -sd ',')"
  check_that "no second login dialog came up" test -z "$seen"
  check_that "at most one sign-in attempt reached the server" test "$(logins_since "$before")" -le 1
  check_that "the panel is in the sessions folder" sessions_folder
done

# --- (a) Enter on a session that is signed in, answered No ------------------
echo "== (a) Enter on Dev once signed in, the question answered No"
check_that "the cursor is on Dev.<ARV>" pick 'Dev.<ARV>'
keys Return
sign_in "Login to Dev"
panel left
root=$(listing)
echo "     Dev's root lists: $(paste -sd '|' <<<"$root")"
check_that "Dev is signed in (its root lists Office (Admin))" grep -qx 'Office (Admin)' <<<"$root"
keys BackSpace
sleep 2
check_that "the cursor is on Dev.<ARV> again" pick 'Dev.<ARV>'
before=$(requests)
keys Return
if wait_window '^Session$' 5; then
  shot a-session-question
  if breaks a; then keys alt+y; else keys alt+n; fi
  wait_no_window '^Session$' 3 || true
  check_that "the question went with the answer" wait_no_window '^Session$' 2
else
  shot a-no-question
  check_that "the plugin asked whether to sign in anew (a window \"Session\")" false
fi
seen=
if comes_up '^Login to Dev$' 4; then
  shot a-login-dialog-after-answer
  sign_in "Login to Dev"
  panel left
fi
sleep 1
shot a-after-answer
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "no login dialog came up" test -z "$seen"
check_that "nothing was sent to sign in anew" test "$(logins_since "$before")" = 0
check_that "the panel stays in the sessions folder" sessions_folder

# --- (c) the copied secret is cleared at the next listing --------------------
echo "== (c) Enter on mail.account, then a change of directory"
keys F11
sleep 2
check_that "the cursor is on Office (Admin)" pick 'Office (Admin)'
keys Return
sleep 2
office=$(listing)
echo "     the box lists: $(paste -sd '|' <<<"$office")"
check_that "the cursor is on mail.account" pick mail.account
printf 'before-enter' | xclip -selection clipboard
sleep 0.5
before=$(requests)
keys Return
access_code 8
if wait_window '^Information$' 8; then
  during=$(xclip_reads)
  shot c-copied-message
  keys Return
else
  during=
  shot c-no-message
fi
sleep 2
after_reread=$(xclip_reads)
shot c-after-message
echo "     requests: $(since "$before" | paste -sd ',')"
echo "     xclip reads: \"$during\" with the message up, \"$after_reread\" after the host's re-read"
check_that "the password reached the clipboard" test "$during" = Mail-Pa55
check_that "it is still there after the host's re-read of the box" test "$after_reread" = Mail-Pa55
panel left
before=$(requests)
if ! breaks c; then keys BackSpace; fi
sleep 2
after_cd=$(xclip_reads)
shot c-after-change-of-directory
echo "     requests: $(since "$before" | paste -sd ',')"
echo "     xclip reads after the change of directory: \"$after_cd\""
check_that "the change of directory cleared it" test "$after_cd" != Mail-Pa55
# Noted, not checked: the same with the plugin's message left open for 3 s
# before OK.
if ! breaks c; then
  pick 'Office (Admin)' && keys Return
  sleep 2
  pick mail.account || true
  keys Return
  if wait_window '^Information$' 8; then
    sleep 3
    keys Return
    sleep 2
    echo "     NOTE with OK 3 s after the message came up, xclip reads after the host's re-read: \"$(xclip_reads)\""
  fi
  keys BackSpace
  sleep 2
fi

# --- (f) icons from the file associations -----------------------------------
echo "== (f) the records' icons"
check_that "the cursor is on Office (Admin)" pick 'Office (Admin)'
keys Return
sleep 2
office=$(listing)
keys Home
sleep 0.5
shot f-office-box
shot_file=$(ls "$out"/*-f-office-box.png)
# The cursor bar (on "..", the first row) gives the rows: its top and height
# in a column of the left panel's list.
read -r bar_top bar_height < <(convert "$shot_file" -crop 1x430+300+180 +repage txt:- |
  awk -F'[ ,:]+' 'NR > 1 { print $2, $0 }' | python3 -c '
import re, sys
rows = []
for line in sys.stdin:
    y = int(line.split()[0]); m = re.search(r"#([0-9A-Fa-f]{6})", line)
    rows.append((y, m.group(1).upper()))
# The longest run of one colour that is neither white nor the frame grey.
best = (0, 0, "")
start = 0
for i in range(1, len(rows) + 1):
    if i == len(rows) or rows[i][1] != rows[start][1]:
        run = i - start
        if rows[start][1] not in ("FFFFFF", "DCDAD5", "000000") and run > best[1]:
            best = (rows[start][0], run, rows[start][1])
        start = i
print(best[0] + 180, best[1])')
echo "     rows: the first at y $bar_top, $bar_height pixels high"
# icon_distance NAME TEMPLATE: how far the icon drawn in the row of entry
# NAME is from the image TEMPLATE (32x32, flattened on white): normalized
# RMSE at the best place in the row's first 38 pixels (0 = the same).
icon_distance() {
  local index
  index=$(grep -nxF "$1" <<<"$office" | cut -d: -f1)
  [[ -n $index ]] || { echo 1; return; }
  convert "$shot_file" -crop "38x${bar_height}+2+$((bar_top + index * bar_height))" +repage "$work/row.png"
  { compare -metric RMSE -subimage-search "$work/row.png" "$2" null: 2>&1 || true; } |
    sed -n 's/.*(\([0-9.e-]*\)).*/\1/p' | head -1
}
convert /usr/share/doublecmd/pixmaps/dctheme/32x32/mimetypes/unknown.png -background white -flatten "$work/unknown.png"
for ico in acc sec; do
  convert "$icons/$ico.ico" -background white -flatten -filter triangle -resize 32x32 "$work/$ico.png"
done
closer() { python3 -c 'import sys; sys.exit(not float(sys.argv[1]) < float(sys.argv[2]))' "$@"; }
for entry in mail.account:acc vpn.secretaccount:sec; do
  name=${entry%%:*} ico=${entry##*:}
  to_default=$(icon_distance "$name" "$work/unknown.png")
  to_ours=$(icon_distance "$name" "$work/$ico.png")
  echo "     $name: distance to the default icon $to_default, to $ico.ico $to_ours"
  check_that "$name is not drawn with the default icon" closer 0.05 "$to_default"
  check_that "$name is drawn with $ico.ico" closer "$to_ours" 0.02
done
# The crop of mail.account's row, kept beside the screenshots.
index=$(grep -nxF mail.account <<<"$office" | cut -d: -f1)
[[ -z $index ]] || convert "$shot_file" -crop "38x${bar_height}+2+$((bar_top + index * bar_height))" +repage \
  -scale 400% "$out/f-mail-account-icon.png"

# --- (d) F5 to another name across two panels ------------------------------
echo "== (d) F5 of mail.account into Dev2's box Copies as mail-copy.account"
source_name=mail.account
panel left
panel right
keys F12
sleep 2
check_that "the cursor is on Dev2.<ARV> (right panel)" pick 'Dev2.<ARV>'
keys Return
sign_in "Login to Dev2"
panel right
check_that "the cursor is on Copies (Admin) (right panel)" pick 'Copies (Admin)'
keys Return
sleep 2
panel left
check_that "the cursor is on mail.account (left panel)" pick mail.account
before=$(requests)
keys F5
if wait_window '^Copy file' 5; then
  if ! breaks d; then
    # Only the name is changed: the host's proposed path stays (a path typed
    # whole would be taken as a local one if the panel were not the plugin's).
    xdotool key End
    for _ in $(seq ${#source_name}); do xdotool key BackSpace; done
    xdotool type --delay 40 mail-copy.account
    sleep 0.5
  fi
  shot d-copy-dialog
  keys Return
  access_code 5
  for _ in $(seq 20); do grep -q "^POST /safe/boxes/$copies_id/records " <(since "$before") && break; sleep 0.5; done
  sleep 2
else
  shot d-no-copy-dialog
fi
echo "     requests: $(since "$before" | paste -sd ',')"
echo "     windows: $(windows)"
copies=$(records_of "$copies_id")
echo "     the server's box Copies holds: $(paste -sd ',' <<<"$copies")"
check_that "Copies holds exactly one record, the account mail-copy" \
  test "$(cut -d' ' -f2- <<<"$copies" | paste -sd ',')" = "mail-copy account"
check_that "nothing named mail in Copies" bash -c '! cut -d" " -f2 <<<"$1" | grep -qx mail' _ "$copies"
panel right
keys ctrl+r
sleep 2
shot d-after-copy
listed=$(listing)
echo "     Copies (Admin) lists: $(paste -sd '|' <<<"$listed")"
check_that "the right panel lists mail-copy.account" grep -qx mail-copy.account <<<"$listed"
check_that "and no mail.account" bash -c '! grep -qx mail.account <<<"$1"' _ "$listed"

# --- (e) quitting with a dialog of the plugin open --------------------------
echo "== (e) Alt+X while the plugin's relogin dialog is open"
panel left
check_that "the cursor is on mail.account (left panel)" pick mail.account
curl -sk -X POST "https://127.0.0.1:$port/__control/expire-sessions" >/dev/null
keys F5
if wait_window '^Copy file' 5; then keys Return; fi
if wait_window '^Relogin to Arcavel$' 10; then
  shot e-relogin-dialog
  ui_pids=$(pgrep -P "$host_pid" -f arcavel-ui || true)
  echo "     the host's renderer: ${ui_pids:-none}"
  xdotool windowfocus "$main_window"
  sleep 0.5
  xdotool key alt+x
  if wait_window '^File operations active$' 5; then
    shot e-quit-question
    xdotool windowfocus "$(xdotool search --onlyvisible --name '^File operations active$' | head -1)"
    sleep 0.3
    if breaks e; then xdotool key alt+n; else xdotool key alt+y; fi
  else
    shot e-no-quit-question
    echo "     no question after Alt+X; windows: $(windows)"
  fi
  start=$(date +%s%N)
  for _ in $(seq 100); do alive || break; sleep 0.1; done
  took=$((($(date +%s%N) - start) / 1000000))
  if alive; then shot e-host-still-running; fi
  echo "     the host: $(alive && echo "still running after $took ms" || echo "gone after $took ms"); renderers left: $(renderers)"
  check_that "the host ended within 10 s" bash -c '! kill -0 "$1" 2>/dev/null' _ "$host_pid"
  sleep 1
  check_that "no arcavel-ui is left" test -z "$(renderers)"
else
  shot e-no-relogin-dialog
  check_that "the copy brought up the plugin's relogin dialog" false
fi

echo "requests: $(requests)"
checks_done "all fidelity checks passed"
