#!/usr/bin/env bash
# Copies records out and files in through the plugin in a real host: Double
# Commander under Xvfb with a throw-away config folder and the local vault
# server, the plugin's session in the left panel, a local work folder in the
# right one.
#   - F5 of contract.txt out of the box "Office (Admin)": the bytes arrive;
#   - F5 of a local file into that box: a record is added and its content
#     uploaded, the box lists it after Ctrl+R, and F5 back out gives the same
#     bytes;
#   - F3 of contract.txt: the host downloads it and shows it in its viewer;
#   - F4 of the uploaded file with an external editor (a script that appends
#     a line): the host puts the changed file back onto the same record.
# Each check prints "ok" or "FAIL"; a screenshot is saved after every step and
# the server's access log is kept beside them. A ctest test of the release
# build (label host; a few minutes).
# Needs: doublecmd-gtk xvfb xdotool imagemagick python3-tk.
# Usage: doublecmd_transfers.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
# The plugin asks through the host's own prompts here (its dialogs have a
# script of their own): no dialog renderer is started.
export ARCAVEL_UI=/dev/null
source "$(dirname "$0")/../lib/doublecmd.sh"
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
mkdir -p "$out"
rm -f "$out"/*.png
testlib_work
log=$out/access.log
devserver_start "$devserver" "$work" --access-log "$log"
user_settings "$work" "$(server_session Dev "$work")"

# The local side: a file to copy in (random lines, one of them with a CR LF
# ending and non-ASCII letters, so that any rewriting of the bytes shows).
local_dir=$work/local
mkdir -p "$local_dir"
{
  head -c 900 /dev/urandom | base64
  printf 'Zürich – naïve\r\n'
  printf 'last line %s\n' "$RANDOM$RANDOM"
} > "$work/notes.expected"
cp "$work/notes.expected" "$local_dir/notes.txt"

# The external editor: appends a line to the file it is given, after a pause
# like a person's, and notes that it ran.
cat > "$work/editor.sh" <<EDITOR
#!/bin/sh
echo "\$@" >> "$work/editor.calls"
sleep 2
printf 'EDITED BY TEST\n' >> "\$1"
EDITOR
chmod +x "$work/editor.sh"

# start_doublecmd writes the default configuration and registers the plugin,
# then starts the host for good: this wrapper puts the external editor and
# the right panel's folder into the configuration just before that start.
doublecmd() {
  python3 - "$work/cfg/doublecmd.xml" "$work/editor.sh" "$local_dir" <<'PY'
import re, sys
path, editor, folder = sys.argv[1:]
x = open(path).read()
x, n = re.subn(r'<Editor Enabled="False">\s*<Path/>',
               f'<Editor Enabled="True"><Path>{editor}</Path>', x, count=1)
assert n == 1, "no external editor setting in doublecmd.xml"
right = x.index("<Right>", x.index("<OpenedTabs>"))
m = re.compile(r'(<Path Filename="[^"]*">)[^<]*(</Path>)').search(x, right)
x = x[:m.start()] + m.group(1) + folder + "/" + m.group(2) + x[m.end():]
open(path, "w").write(x)
PY
  exec /usr/bin/doublecmd "$@"
}

start_doublecmd "$plugin" "$work" "$out/dc.log"
unset -f doublecmd

# Whether two files hold the same text, line ends and trailing newlines aside.
same_text() { [[ -s $1 && "$(tr -d '\r' < "$1")" == "$(tr -d '\r' < "$2")" ]]; }
# Waits up to $2 seconds for the file $1 to exist and stop growing.
wait_file() {
  local i size=-1
  for i in $(seq $(($2 * 2))); do
    if [[ -e $1 ]]; then
      [[ $(stat -c %s "$1") == "$size" ]] && return 0
      size=$(stat -c %s "$1")
    fi
    sleep 0.5
  done
  return 1
}

keys F12
sleep 3
keys Home Down Return
sleep 2
answer ""        # the domain: keep the preset
answer ""        # the user name: keep the preset "Admin"
answer "demo"
sleep 2
shot session-root
# Entries: .., the help folder, Office, Personal, Projects, Shared.
keys Home Down Down Return
sleep 2
shot office-box
office_listing=$(listing)
echo "     Office box lists: $(echo "$office_listing" | paste -sd ' ')"

# --- 1. F5 of a record's file out to the local folder ------------------------
echo "== F5: contract.txt out of the box"
check_that "the cursor is on contract.txt" pick contract.txt
before=$(requests)
keys F5
sleep 1.5
shot copy-out-dialog
keys Return
access_code 10
wait_file "$local_dir/contract.txt" 20 || true
sleep 1
shot after-copy-out
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "local contract.txt has 91 bytes" \
  test "$(stat -c %s "$local_dir/contract.txt" 2>/dev/null)" = 91
check_that "local contract.txt starts with ARCAVEL DEMO CONTRACT" \
  grep -q '^ARCAVEL DEMO CONTRACT' <(head -1 "$local_dir/contract.txt" 2>/dev/null)
check_that "the server was asked for a record's file" \
  grep -q '^POST /safe/records/[0-9]*/download/file 200$' <(since "$before")
contract_id=$(since "$before" | sed -n 's|^POST /safe/records/\([0-9]*\)/download/file 200$|\1|p' | head -1)
echo "     windows left: $(windows)"

# --- 2. F5 of a local file into the box, and back out ------------------------
echo "== F5: local notes.txt into the box"
keys Tab
sleep 1
check_that "the cursor is on the local notes.txt" pick notes.txt
before=$(requests)
keys F5
sleep 1.5
shot copy-in-dialog
keys Return
access_code 5
for _ in $(seq 40); do grep -q '/upload/' <(since "$before") && break; sleep 0.5; done
sleep 2
shot after-copy-in
added=$(since "$before" | grep -c '^POST /safe/boxes/[0-9]*/records 200$' || true)
uploads=$(since "$before" | grep '^POST /safe/records/[0-9]*/upload/file 200$' || true)
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "one record was added" test "$added" = 1
check_that "one content upload" test "$(grep -c . <<<"$uploads")" = 1
notes_id=$(sed -n 's|^POST /safe/records/\([0-9]*\)/upload/file 200$|\1|p' <<<"$uploads" | head -1)
echo "     the new record: ${notes_id:-?}"
keys Tab
sleep 0.5
keys ctrl+r
sleep 2
shot box-after-copy-in
box_listing=$(listing)
echo "     Office box lists: $(echo "$box_listing" | paste -sd ' ')"
check_that "the box lists notes.txt after Ctrl+R" grep -qx 'notes.txt' <<<"$box_listing"

echo "== F5: notes.txt back out of the box"
rm -f "$local_dir/notes.txt"
sleep 1
check_that "the cursor is on notes.txt in the box" pick notes.txt
before=$(requests)
keys F5
sleep 1.5
keys Return
access_code 5
wait_file "$local_dir/notes.txt" 20 || true
sleep 1
shot after-copy-back
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "notes.txt back out is byte for byte what went in" \
  cmp -s "$work/notes.expected" "$local_dir/notes.txt"
check_that "it came from the new record" \
  grep -q "^POST /safe/records/$notes_id/download/file 200$" <(since "$before")

# --- 3. F3: the host's viewer on a record's file -----------------------------
echo "== F3: contract.txt in the viewer"
check_that "the cursor is on contract.txt" pick contract.txt
before=$(requests)
keys F3
access_code 5
# The viewer's title is the path of the host's temporary copy.
if wait_window '/contract\.txt$' 15; then
  viewer=$(xdotool search --onlyvisible --name '/contract\.txt$' | head -1)
  echo "     viewer title: $(xdotool getwindowname "$viewer")"
  xdotool windowmove "$viewer" 100 100
  xdotool windowsize "$viewer" 900 450
  sleep 1.5
  shot viewer-contract
  # What the viewer shows: all of it selected and copied.
  keys ctrl+a ctrl+c
  clipboard > "$work/viewer.txt"
  check_that "the viewer shows contract.txt's text" \
    same_text "$local_dir/contract.txt" "$work/viewer.txt"
  echo "     viewer text starts: $(head -1 "$work/viewer.txt")"
  keys Escape
  wait_no_window '/contract\.txt$' 5 || { xdotool windowactivate "$viewer" key alt+F4; sleep 1; }
else
  shot no-viewer
  check_that "a viewer window for contract.txt came up" false
fi
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "the server was asked for contract.txt's file again" \
  grep -q "^POST /safe/records/$contract_id/download/file 200$" <(since "$before")
sleep 1

# --- 4. F4: the external editor, and the changed file put back ---------------
echo "== F4: notes.txt in the external editor"
check_that "the cursor is on notes.txt" pick notes.txt
before=$(requests)
keys F4
access_code 5
for _ in $(seq 30); do [[ -s $work/editor.calls ]] && break; sleep 0.5; done
echo "     editor ran on: $(cat "$work/editor.calls" 2>/dev/null || echo nothing)"
# When the editor has ended, the host asks whether to put the changed file
# back (a message box titled just "Double Commander"); Yes has the focus.
if wait_window '^Double Commander$' 20; then
  shot put-back-question
  keys Return
else
  shot no-put-back-question
  echo "     no question whether to put the file back"
fi
# Anything further (an overwrite question) is shown and answered with Yes.
for _ in 1 2 3; do
  wait_window '^Double Commander$' 5 || break
  shot further-question
  keys Return
done
for _ in $(seq 20); do grep -q '/upload/' <(since "$before") && break; sleep 0.5; done
sleep 2
shot after-put-back
echo "     requests: $(since "$before" | paste -sd ',')"
check_that "the changed file was uploaded to the same record ($notes_id)" \
  grep -q "^POST /safe/records/$notes_id/upload/file 200$" <(since "$before")
# The host's put-back is a plain copy with overwrite: the plugin may try to
# add the record first and meet the clash (409), but no record may be added.
echo "     record adds tried: $(since "$before" | grep '^POST /safe/boxes/[0-9]*/records ' | paste -sd ',')"
check_that "no record was added" \
  bash -c "! grep -q '^POST /safe/boxes/[0-9]*/records 200$' <(tail -n +$((before + 1)) '$log')"
keys ctrl+r
sleep 2
shot box-after-edit
box_listing=$(listing)
echo "     Office box lists: $(echo "$box_listing" | paste -sd ' ')"
check_that "the box lists notes.txt once" test "$(grep -cx 'notes.txt' <<<"$box_listing")" = 1

echo "== F5: the edited notes.txt out again"
rm -f "$local_dir/notes.txt"
sleep 1
check_that "the cursor is on notes.txt" pick notes.txt
before=$(requests)
keys F5
sleep 1.5
keys Return
access_code 5
wait_file "$local_dir/notes.txt" 20 || true
sleep 1
shot after-copy-edited
{ cat "$work/notes.expected"; echo "EDITED BY TEST"; } > "$work/notes.edited"
check_that "the record holds the edited content" cmp -s "$work/notes.edited" "$local_dir/notes.txt"

echo "requests: $(requests)"
checks_done "all transfer checks passed"
