#!/usr/bin/env bash
# Manages the vault through the plugin in a real host: Double Commander under
# Xvfb with a throw-away config folder and the local vault server.
#   - Enter on the session entry "Dev" with the host's sign-in prompts
#     answered: the panel stands in the session's root;
#   - F7 inside the group "Projects (Admin)": a shared safe box is created in
#     that group with the host's own name prompt only (no question from the
#     plugin), and the group lists it;
#   - Enter on the account "mail.account" in "Office (Admin)": its password
#     goes to the clipboard (read by another program, xclip), the host keeps
#     running; what the host does after the plugin's answer to its execute
#     request (a message box of its own, a new read of the folder) is noted;
#   - F8 on the record contract.txt: the record is deleted on the server and
#     the box no longer lists it;
#   - for comparison, Enter on the help entry of the sessions folder, which
#     the plugin answers as carried out: the host shows nothing;
#   - F6 of a whole safe box from the session Dev (left panel) into the root
#     of the session Far (right panel), a second server: the box arrives on
#     Far with its records and their bytes, and the box is gone from Dev;
#   - F6 of a box of which one record cannot go (Far's box of that name
#     holds an account of the record's name): the other record goes, the
#     source box stays with the record that could not go.
# Each check prints "ok" or "FAIL"; a screenshot is saved after every step and
# the servers' access logs and the host's operation log are kept beside them.
# A ctest test of the release build (label host; a few minutes).
# Needs: doublecmd-gtk xvfb xdotool xclip imagemagick python3-tk curl.
# Usage: doublecmd_manage.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
# The plugin asks through the host's own prompts here (its dialogs have a
# script of their own): no dialog renderer is started.
export ARCAVEL_UI=/dev/null
source "$(dirname "$0")/../lib/doublecmd.sh"
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
mkdir -p "$out"
rm -f "$out"/*.png "$out/access.log" "$out/access-far.log" "$out/dc-operations.log"
testlib_work
log=$out/access.log
devserver_start "$devserver" "$work" --access-log "$log"
# The session Dev's server (devserver_start sets $port for the last one started).
dev_port=$port
# A second server, for the session Far: the moves between two sessions.
far_log=$out/access-far.log
devserver_start "$devserver" "$work/far" --access-log "$far_log"
far_port=$(cat "$work/far/port")
user_settings "$work" "$(server_session Dev "$work")" "$(server_session Far "$work/far")"

# start_doublecmd writes the default configuration and registers the plugin,
# then starts the host for good: this wrapper turns the host's operation log
# on (its lines name what failed) just before that start.
doublecmd() {
  python3 - "$work/cfg/doublecmd.xml" "$out/dc-operations.log" <<'PY'
import re, sys
path, logfile = sys.argv[1:]
x = open(path).read()
x, n = re.subn(r'<Log Enabled="False"([^>]*)>\s*<FileName>[^<]*</FileName>',
               lambda m: f'<Log Enabled="True"{m.group(1)}><FileName>{logfile}</FileName>', x, count=1)
assert n == 1, "no log setting in doublecmd.xml"
open(path, "w").write(x)
PY
  exec /usr/bin/doublecmd "$@"
}

start_doublecmd "$plugin" "$work" "$out/dc.log"
unset -f doublecmd

# The visible windows other than the main one (dialogs, message boxes), one a
# line as "id title".
dialogs() {
  local w
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [[ $w == "$main_window" ]] && continue
    echo "$w $(xdotool getwindowname "$w" 2>/dev/null)"
  done
}
# Waits up to $1 seconds for a window other than the main one.
wait_dialog() {
  local i
  for i in $(seq $(($1 * 4))); do
    [[ -n $(dialogs) ]] && return 0
    sleep 0.25
  done
  return 1
}
alive() { kill -0 "$doublecmd_pid" 2>/dev/null; }
# The bodies of the requests the server has seen for "METHOD TARGET" (a
# regular expression), one a line; bodies_at PORT PATTERN asks the server
# listening on PORT (Far's).
bodies() { bodies_at "$dev_port" "$1"; }
bodies_at() {
  curl -sk "https://127.0.0.1:$1/__control/requests" | python3 -c '
import base64, json, re, sys
pattern = re.compile(sys.argv[1])
for r in json.load(sys.stdin)["requests"]:
    if pattern.fullmatch(r["method"] + " " + r["target"]):
        print(base64.b64decode(r["body"]).decode("utf-8", "replace"))' "$2"
}

# --- 1. Enter on the session entry ------------------------------------------
echo "== Enter: the session entry Dev"
keys F12
sleep 3
shot sessions-folder
check_that "the cursor is on Dev.<ARV>" pick 'Dev.<ARV>'
before=$(requests)
keys Return
sleep 2
shot domain-prompt
answer ""        # the domain: keep the preset (empty)
answer ""        # the user name: keep the preset "Admin"
answer "demo"
sleep 2
shot session-root
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "the sign-in reached the server" grep -q '^POST /api/login 200$' <(since "$before")
root_listing=$(listing)
echo "     the session root lists: $(echo "$root_listing" | paste -sd '|')"
check_that "the session root lists Office (Admin) and Projects (Admin)" \
  bash -c 'grep -qx "Office (Admin)" <<<"$1" && grep -qx "Projects (Admin)" <<<"$1"' _ "$root_listing"

# --- 2. F7 inside a group ----------------------------------------------------
echo "== F7: a new box Gamma in the group Projects (Admin)"
check_that "the cursor is on Projects (Admin)" pick 'Projects (Admin)'
keys Return
sleep 2
shot group-projects
group_listing=$(listing)
echo "     the group lists: $(echo "$group_listing" | paste -sd '|')"
before=$(requests)
keys F7
if wait_dialog 5; then
  echo "     F7 brought up: $(dialogs | cut -d' ' -f2- | paste -sd '|')"
  shot mkdir-dialog
  answer Gamma
else
  shot no-mkdir-dialog
  echo "     no name prompt after F7"
fi
# Anything that comes up now is a question of the plugin's (or an error box):
# shown, noted and answered with its default button.
questions=0
for _ in 1 2 3; do
  wait_dialog 4 || break
  questions=$((questions + 1))
  echo "     further window: $(dialogs | cut -d' ' -f2- | paste -sd '|')"
  shot mkdir-further-window
  keys Return
  sleep 1
done
sleep 1
shot after-mkdir
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "nothing was asked after the name" test "$questions" = 0
check_that "a box was created in the group (id 2)" grep -q '^POST /safe/boxes/2 200$' <(since "$before")
check_that "only one box was created" test "$(since "$before" | grep -c '^POST /safe/boxes/[0-9]* ')" = 1
created=$(bodies 'POST /safe/boxes/2' | tail -1)
echo "     the box's request: $created"
check_that "the new box is a shared safe box named Gamma" python3 -c '
import json, sys
b = json.loads(sys.argv[1])
sys.exit(not (b.get("name") == "Gamma" and str(b.get("privateBox")).lower() == "false"
              and b.get("type", "SAFEBOX") != "SAFEBOX_GROUP"))' "$created"
group_listing=$(listing)
echo "     the group lists: $(echo "$group_listing" | paste -sd '|')"
check_that "the group lists Gamma (Admin)" grep -qx 'Gamma (Admin)' <<<"$group_listing"
keys ctrl+r
sleep 2
group_listing=$(listing)
check_that "the group lists Gamma (Admin) once after Ctrl+R" test "$(grep -cx 'Gamma (Admin)' <<<"$group_listing")" = 1
check_that "the cursor can go into Gamma (Admin)" pick 'Gamma (Admin)'
before=$(requests)
keys Return
sleep 2
shot in-gamma
gamma_id=$(since "$before" | sed -n 's|^GET /safe/boxes/\([0-9]*\)/records\(?[^ ]*\)\? 200$|\1|p' | head -1)
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "entering Gamma reads a new box's records (not one of the demo boxes 1-6)" \
  bash -c '[[ -n $1 ]] && (( $1 > 6 ))' _ "$gamma_id"
keys BackSpace
sleep 1.5
keys BackSpace
sleep 2

# --- 3. Enter on an account --------------------------------------------------
echo "== Enter: mail.account in Office (Admin)"
check_that "the cursor is on Office (Admin)" pick 'Office (Admin)'
keys Return
sleep 2
shot office-box
office_listing=$(listing)
echo "     the box lists: $(echo "$office_listing" | paste -sd '|')"
check_that "the cursor is on mail.account" pick mail.account
# Something else in the clipboard, so that the password is seen to arrive.
printf 'before-enter' | xclip -selection clipboard
sleep 0.5
before=$(requests)
keys Return
access_code 10
# The windows that come up until the host is back to its panel: each one
# shown, noted and closed with its default button (the plugin's information
# box first, then whatever the host shows of its own).
seen=()
for _ in 1 2 3 4; do
  wait_dialog 4 || break
  title=$(dialogs | cut -d' ' -f2- | paste -sd '|')
  seen+=("$title")
  echo "     window after Enter: $title (requests by then: $(since "$before" | paste -sd ','))"
  # While a window is up, the clipboard as another program reads it.
  echo "     (clipboard meanwhile: $(timeout 5 xclip -o -selection clipboard 2>/dev/null || echo '<nothing>'))"
  shot "after-enter-$(tr -c 'A-Za-z0-9\n' - <<<"$title")"
  keys Return
  sleep 1.5
done
sleep 1
shot after-enter-account
echo "     requests: $(since "$before" | paste -sd ',')"
echo "     windows: $(windows)"
pass=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
echo "     xclip reads: $pass"
check_that "the host is still running" alive
check_that "xclip reads the password Mail-Pa55" test "$pass" = "Mail-Pa55"
check_that "the server was asked for the account's password" \
  grep -q '^GET /safe/records/10/passwords 200$' <(since "$before")
check_that "the plugin's information box came up first" test "${seen[0]:-}" = Information
# The plugin answers the host that the request was carried out: no error
# box of the host follows ("Cannot open existing file" for an error answer).
lists=$(since "$before" | grep -c '^GET /safe/boxes/1/records[? ]' || true)
echo "     NOTE the box's records were read again after Enter: $lists time(s)"
check_that "no box of the host follows the plugin's information box" test "${#seen[@]}" -le 1
check_that "the panel still stands in the box (mail.account listed)" \
  bash -c 'grep -qx mail.account <<<"$1"' _ "$(listing)"

# --- 4. F8 on a record -------------------------------------------------------
echo "== F8: contract.txt in Office (Admin)"
check_that "the cursor is on contract.txt" pick contract.txt
before=$(requests)
keys F8
if wait_dialog 5; then
  echo "     F8 brought up: $(dialogs | cut -d' ' -f2- | paste -sd '|')"
  shot delete-question
  keys Return
else
  shot no-delete-question
  echo "     no delete confirmation"
fi
questions=0
for _ in 1 2 3; do
  wait_dialog 4 || break
  questions=$((questions + 1))
  echo "     further window: $(dialogs | cut -d' ' -f2- | paste -sd '|')"
  shot delete-further-window
  keys Return
  sleep 1
done
sleep 1
shot after-delete
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "nothing further was asked" test "$questions" = 0
check_that "the record was deleted on the server (12)" grep -q '^DELETE /safe/records/12 200$' <(since "$before")
check_that "no other record or box was deleted" \
  test "$(since "$before" | grep -c '^DELETE ')" = 1
office_listing=$(listing)
echo "     the box lists: $(echo "$office_listing" | paste -sd '|')"
check_that "the box no longer lists contract.txt" bash -c '! grep -qx contract.txt <<<"$1"' _ "$office_listing"
check_that "the box still lists mail.account" grep -qx mail.account <<<"$office_listing"
keys ctrl+r
sleep 2
shot box-after-delete
office_listing=$(listing)
check_that "nor after Ctrl+R" bash -c '! grep -qx contract.txt <<<"$1"' _ "$office_listing"

# --- For comparison: Enter on an entry the plugin answers with "done" -------
# The help entry of the sessions folder: the plugin opens nothing and tells
# the host the request was carried out. Whether the host then shows a box of
# its own tells how it reads that answer, beside the account's above.
echo "== Enter: the help entry of the sessions folder"
keys BackSpace
sleep 1.5
keys BackSpace
sleep 2
shot sessions-folder-again
check_that "the cursor is on the help entry" pick '__ use F3 to view HELP __'
before=$(requests)
keys Return
help_windows=()
for _ in 1 2 3; do
  wait_dialog 4 || break
  title=$(dialogs | cut -d' ' -f2- | paste -sd '|')
  help_windows+=("$title")
  echo "     window after Enter: $title"
  shot "after-enter-help-$(tr -c 'A-Za-z0-9\n' - <<<"$title")"
  keys Escape
  sleep 1.5
done
sleep 1
shot after-enter-help
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "no window came up after Enter on the help entry" test "${#help_windows[@]}" = 0
check_that "the host is still running" alive

# --- 5. F6 of a whole box from one session to another ----------------------
# The test's own requests at a server ($1: dev or far), signed in as Admin
# with a cookie jar of its own: METHOD PATH [curl options].
api() {
  local server=$1 method=$2 path=$3 p=$dev_port
  shift 3
  [[ $server == far ]] && p=$far_port
  curl -sk -b "$work/$server.jar" -c "$work/$server.jar" -X "$method" "$@" "https://127.0.0.1:$p$path"
}
json_field() { python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"; }
# Creates the shared box $2 in the root of server $1; prints its id.
make_box() {
  api "$1" POST /safe/boxes/0 -H 'Content-Type: application/json' \
    -d "{\"name\":\"$2\",\"privateBox\":false,\"type\":\"SAFEBOX\",\"parentId\":0}" | json_field id
}
# Adds to box $2 of server $1 the file record $3 (file $3.txt) with the bytes
# of the local file $4; prints its id.
make_file_record() {
  local id
  id=$(api "$1" POST "/safe/boxes/$2/records" -H 'Content-Type: application/json' \
    -d "{\"template\":\"file\",\"name\":\"$3\",\"description\":\"moved\",\"attributes\":{\"file\":\"$3.txt\",\"sec-note\":\"\"}}" |
    json_field id)
  api "$1" POST "/safe/records/$id/upload/file" -F "file=@$4" >/dev/null
  echo "$id"
}
# The id of the box named $2 in the root of server $1 (nothing if none).
box_id() {
  api "$1" GET /safe/boxes | python3 -c '
import json, sys
print(" ".join(str(b["id"]) for b in json.load(sys.stdin)["safeboxes"] if b["name"] == sys.argv[1]))' "$2"
}
# The records of box $2 of server $1, one a line as "id name template".
records_of() {
  api "$1" GET "/safe/boxes/$2/records" | python3 -c '
import json, sys
for r in json.load(sys.stdin).get("records", []):
    print(r["id"], r["name"], r["template"])'
}
# Writes the bytes of record $2 of server $1 to the file $3.
download() { api "$1" POST "/safe/records/$2/download/file" -H 'ARV-Access-Code: 1234' -o "$3"; }
far_requests() { wc -l < "$far_log"; }
far_since() { tail -n +"$(($1 + 1))" "$far_log" | grep -v ' /__control/' || true; }
# Moves the entry under the cursor of the active panel to the other panel:
# F6, the host's dialog confirmed, then every window that comes up answered
# until the host is back at its panels (no window for 3 s): the plugin's
# questions on the new box's kind (a window titled with the box's path)
# answered No, as the source is a shared safe box; the access-code prompt
# answered; anything else (the host's questions and error boxes, the
# plugin's report) closed with its default button. The windows' titles are
# noted in move_windows, the host's error lines in move_errors.
move_over() {
  local box=$1 tag=$2 i title logged idle=0
  move_windows=()
  logged=$(wc -l 2>/dev/null < "$out/dc-operations.log" || echo 0)
  keys F6
  if ! wait_dialog 5; then
    shot "$tag-no-move-dialog"
    echo "     no dialog after F6"
    return 0
  fi
  echo "     F6 brought up: $(dialogs | cut -d' ' -f2- | paste -sd '|')"
  shot "$tag-move-dialog"
  keys Return
  for i in $(seq 90); do
    sleep 1
    # The host's progress window ("NN% Moving") only: the move goes on.
    title=$(dialogs | cut -d' ' -f2- | grep -v '^[0-9]*% ' | tail -1 || true)
    if [[ -z $title ]]; then
      if [[ -z $(dialogs) ]]; then idle=$((idle + 1)); else idle=0; fi
      ((idle < 3)) || break
      continue
    fi
    idle=0
    move_windows+=("$title")
    echo "     window during the move: $title"
    shot "$tag-window-$(tr -c 'A-Za-z0-9\n' - <<<"$title")"
    case $title in
      *"Access Code") answer 1234 ;;
      "\\$box" | "/$box") keys Escape ;;
      *) keys Return ;;
    esac
    sleep 0.5
  done
  sleep 1
  move_errors=$(tail -n +"$((logged + 1))" "$out/dc-operations.log" 2>/dev/null | grep -i 'error' || true)
  [[ -z $move_errors ]] || echo "     the host's errors: $(paste -sd '|' <<<"$move_errors")"
}

echo "== F6: a whole box from the session Dev to the session Far"
# The boxes to move, made through Dev's server: Moving (two file records with
# bytes of their own: a CR LF line end and letters beyond ASCII), Keeping
# (two file records, one of which, notes, meets an account "notes" in Far's
# box Keeping).
api dev POST /api/login -d 'login=Admin&password=demo' >/dev/null
api far POST /api/login -d 'login=Admin&password=demo' >/dev/null
printf 'Moving notes – Zürich\r\nline %s\n' "$RANDOM$RANDOM" > "$work/notes.txt"
printf 'plan %s\n' "$RANDOM$RANDOM" > "$work/plan.txt"
moving_id=$(make_box dev Moving)
make_file_record dev "$moving_id" notes "$work/notes.txt" >/dev/null
make_file_record dev "$moving_id" plan "$work/plan.txt" >/dev/null
keeping_id=$(make_box dev Keeping)
keep_notes_id=$(make_file_record dev "$keeping_id" notes "$work/notes.txt")
keep_plan_id=$(make_file_record dev "$keeping_id" plan "$work/plan.txt")
far_keeping_id=$(make_box far Keeping)
api far POST "/safe/boxes/$far_keeping_id/records" -H 'Content-Type: application/json' \
  -d '{"template":"account","name":"notes","password":"Far-Pa55","passwordRe":"Far-Pa55","attributes":{"passwordPattern":""}}' \
  >/dev/null
echo "     made: Dev's Moving ($moving_id: $(records_of dev "$moving_id" | cut -d' ' -f2 | paste -sd ' ')), Dev's Keeping ($keeping_id), Far's Keeping ($far_keeping_id: $(records_of far "$far_keeping_id" | cut -d' ' -f2- | paste -sd ','))"
# The right panel into Far's root (a sign-in), the left one back into Dev's
# root (Dev is signed in already: the plugin asks whether to sign in anew;
# No would leave the panel in the sessions folder, Yes signs in anew with
# the host's prompts and goes in).
keys Tab F12
sleep 3
check_that "the cursor is on Far.<ARV> (right panel)" pick 'Far.<ARV>'
keys Return
sleep 2
sign_in_prompts demo
sleep 2
far_listing=$(listing)
echo "     Far's root lists: $(echo "$far_listing" | paste -sd '|')"
check_that "Far's root lists Office (Admin) and Keeping (Admin)" \
  bash -c 'grep -qx "Office (Admin)" <<<"$1" && grep -qx "Keeping (Admin)" <<<"$1"' _ "$far_listing"
keys Tab
check_that "the cursor is on Dev.<ARV> (left panel)" pick 'Dev.<ARV>'
keys Return
if wait_window '^Session$' 5; then
  shot session-question
  keys alt+y
  sleep 2
  sign_in_prompts demo
  sleep 2
fi
dev_listing=$(listing)
echo "     Dev's root lists: $(echo "$dev_listing" | paste -sd '|')"
check_that "Dev's root lists Moving (Admin)" grep -qx 'Moving (Admin)' <<<"$dev_listing"
shot two-sessions

check_that "the cursor is on Moving (Admin)" pick 'Moving (Admin)'
before=$(requests) far_before=$(far_requests)
api far DELETE /__control/requests >/dev/null
move_over 'Moving (Admin)' move
shot after-move
dev_seen=$(since "$before") far_seen=$(far_since "$far_before")
echo "     Dev's requests: $(paste -sd ',' <<<"$dev_seen")"
echo "     Far's requests: $(paste -sd ',' <<<"$far_seen")"
check_that "the host is still running" alive
check_that "the host reported no error" test -z "$move_errors"
created=$(bodies_at "$far_port" 'POST /safe/boxes/0' | tail -1)
echo "     the new box's request: $created"
check_that "Far got one new shared safe box named Moving" python3 -c '
import json, sys
b = json.loads(sys.argv[1])
sys.exit(not (b.get("name") == "Moving" and str(b.get("privateBox")).lower() == "false"
              and b.get("type", "SAFEBOX") == "SAFEBOX"))' "${created:-null}"
far_moving_id=$(box_id far Moving)
far_moving=
[[ -z $far_moving_id ]] || far_moving=$(records_of far "$far_moving_id")
echo "     Far's box Moving: ${far_moving_id:-none}; its records: $(paste -sd ',' <<<"$far_moving")"
check_that "Far's box Moving holds the file records notes and plan" \
  test "$(cut -d' ' -f2- <<<"$far_moving" | sort | paste -sd ',')" = "notes file,plan file"
for name in notes plan; do
  id=$(awk -v n="$name" '$2 == n { print $1 }' <<<"$far_moving" | head -1)
  rm -f "$work/got-$name"
  [[ -z $id ]] || download far "$id" "$work/got-$name"
  check_that "$name.txt has its bytes on Far" cmp -s "$work/$name.txt" "$work/got-$name"
done
check_that "Dev deleted the box Moving ($moving_id)" grep -q "^DELETE /safe/boxes/$moving_id 200$" <<<"$dev_seen"
check_that "Dev's server no longer has the box Moving" test -z "$(box_id dev Moving)"
keys ctrl+r
sleep 2
dev_listing=$(listing)
echo "     Dev's root lists: $(echo "$dev_listing" | paste -sd '|')"
check_that "Dev's root no longer lists Moving (Admin) after Ctrl+R" bash -c '! grep -qx "Moving (Admin)" <<<"$1"' _ "$dev_listing"
keys Tab ctrl+r
sleep 2
far_listing=$(listing)
keys Tab
echo "     Far's root lists: $(echo "$far_listing" | paste -sd '|')"
check_that "Far's root lists Moving (Admin) once after Ctrl+R" test "$(grep -cx 'Moving (Admin)' <<<"$far_listing")" = 1
shot after-move-refreshed

echo "== F6: a box of which one record cannot go"
check_that "the cursor is on Keeping (Admin)" pick 'Keeping (Admin)'
before=$(requests) far_before=$(far_requests)
move_over 'Keeping (Admin)' keep
shot after-keep-move
dev_seen=$(since "$before") far_seen=$(far_since "$far_before")
echo "     Dev's requests: $(paste -sd ',' <<<"$dev_seen")"
echo "     Far's requests: $(paste -sd ',' <<<"$far_seen")"
check_that "the host is still running" alive
far_keeping=$(records_of far "$far_keeping_id")
echo "     Far's box Keeping holds: $(cut -d' ' -f2- <<<"$far_keeping" | paste -sd ',')"
check_that "Far's box Keeping holds the account notes and the file plan" \
  test "$(cut -d' ' -f2- <<<"$far_keeping" | sort | paste -sd ',')" = "notes account,plan file"
check_that "Far got no second box for Keeping (Admin)" test -z "$(box_id far 'Keeping (Admin)')"
check_that "Dev deleted no box" bash -c '! grep -q "^DELETE /safe/boxes/" <<<"$1"' _ "$dev_seen"
check_that "Dev deleted the record plan only" \
  test "$(grep '^DELETE ' <<<"$dev_seen" | paste -sd ',')" = "DELETE /safe/records/$keep_plan_id 200"
dev_keeping=$(records_of dev "$keeping_id")
echo "     Dev's box Keeping holds: $(cut -d' ' -f2- <<<"$dev_keeping" | paste -sd ',')"
check_that "Dev's box Keeping holds the file record notes" test "$(cut -d' ' -f2- <<<"$dev_keeping")" = "notes file"
rm -f "$work/got-keep"
download dev "$keep_notes_id" "$work/got-keep"
check_that "notes.txt kept its bytes on Dev" cmp -s "$work/notes.txt" "$work/got-keep"
keys ctrl+r
sleep 2
dev_listing=$(listing)
echo "     Dev's root lists: $(echo "$dev_listing" | paste -sd '|')"
check_that "Dev's root still lists Keeping (Admin) after Ctrl+R" grep -qx 'Keeping (Admin)' <<<"$dev_listing"
check_that "the cursor can go into Keeping (Admin)" pick 'Keeping (Admin)'
keys Return
sleep 2
shot keeping-after-move
keep_listing=$(listing)
echo "     Keeping (Admin) lists: $(echo "$keep_listing" | paste -sd '|')"
check_that "Keeping (Admin) lists notes.txt and no longer plan.txt" \
  bash -c 'grep -qx notes.txt <<<"$1" && ! grep -qx plan.txt <<<"$1"' _ "$keep_listing"

echo "requests: $(requests)"
checks_done "all management checks passed"
