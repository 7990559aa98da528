#!/usr/bin/env bash
# Browses the demo vault in a real host: Double Commander under Xvfb with a
# throw-away config folder and the local vault server. Enter on the session
# entry, the host's sign-in prompts answered, the boxes, a group and a box in
# it, ".." back to the sessions folder, in again (No to signing in anew
# stays there, Yes signs in anew), the help folder and its logout entry.
# A screenshot is saved after every step; the server's access log tells what
# reached it and is checked: one sign-in, the levels read, none for No, one
# more for Yes; the panel back in the sessions folder after the logout.
# Needs: doublecmd-gtk xvfb xdotool imagemagick.
# Usage: doublecmd_browse.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
# The plugin asks through the host's own prompts here (its dialogs have a
# script of their own): no dialog renderer is started.
export ARCAVEL_UI=/dev/null
source "$(dirname "$0")/../lib/doublecmd.sh"
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
mkdir -p "$out"
testlib_work
log=$out/access.log
devserver_start "$devserver" "$work" --access-log "$log"
user_settings "$work" "$(server_session Dev "$work")"

start_doublecmd "$plugin" "$work" "$out/dc.log"

logins() { grep -c '^POST /api/login ' "$out/access.log" || true; }

keys F12
sleep 3
shot sessions-folder
# Double Commander sorts "Dev.<ARV>" before "__ use F3 to view HELP __".
keys Home Down Return
sleep 2
shot domain-prompt
answer ""        # the domain: keep the preset (empty, read as SYSTEM)
shot user-prompt
answer ""        # the user name: keep the preset "Admin"
shot password-prompt
answer "demo"
sleep 2
shot session-root
check "Enter on the session signs in once" 1 "$(logins)"
check_that "the session's boxes are read" grep -q '^GET /safe/boxes 200$' "$log"
# Entries: .., the help folder, Office, Personal, Projects, Shared.
keys Home Down Down Down Down Return
sleep 2
shot group-projects
check_that "the group Projects is read" grep -q '^GET /safe/boxes/2/boxes 200$' "$log"
# Entries: .., the help folder, Alpha, Beta.
keys Home Down Down Return
sleep 2
shot box-alpha-in-group
check_that "the box Alpha in it is read" grep -q '^GET /safe/boxes/3/records?fileInfo=true 200$' "$log"
keys BackSpace
sleep 1
keys BackSpace
sleep 1
keys BackSpace
sleep 2
shot back-in-sessions-folder
# In again: the session is still signed in, and Enter on its entry asks
# whether to sign in anew. No leaves everything as it was (the panel stays in
# the sessions folder); Yes signs in anew (the prompts again) and goes in.
keys Home Down Return
sleep 2
shot already-connected-question
keys alt+n
sleep 3
shot still-in-sessions-folder
check "No to signing in anew sends no sign-in" 1 "$(logins)"
keys Home Down Return
sleep 2
keys alt+y
sleep 2
sign_in_prompts demo
sleep 2
shot session-root-again
check "Yes signs in anew" 2 "$(logins)"
# The help folder and its logout entry: back to the sessions folder, signed out.
keys Home Down Return
sleep 2
shot help-folder
keys Home Down Down Return
sleep 3
shot after-logout
check "the logout signs in no more" 2 "$(logins)"
check "after the logout the panel lists the sessions folder" 'Dev.<ARV>|__ use F3 to view HELP __' \
  "$(listing | paste -sd '|')"
echo "requests: $(wc -l < "$out/access.log")"
checks_done "all browse checks passed"
