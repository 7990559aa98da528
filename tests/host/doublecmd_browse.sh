#!/usr/bin/env bash
# Browses the demo vault in a real host: Double Commander under Xvfb with a
# throw-away config folder and the local vault server. Enter on the session
# entry, the host's sign-in prompts answered, the boxes, a group and a box in
# it, ".." back to the sessions folder, in again (No to signing in anew
# stays there, Yes signs in anew), the help folder and its logout entry.
# A screenshot is saved after every step; the server's access log tells what
# reached it. Not part of CI (it needs a display server and takes a minute).
# Needs: doublecmd-gtk xvfb xdotool imagemagick.
# Usage: doublecmd_browse.sh PLUGIN DEVSERVER OUTPUT_DIR
set -euo pipefail
# The plugin asks through the host's own prompts here (its dialogs have a
# script of their own): no dialog renderer is started.
export ARCAVEL_UI=/dev/null
source "$(dirname "$0")/doublecmd_lib.sh"
plugin=$(realpath "$1") devserver=$(realpath "$2") out=$(realpath -m "$3")
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT
log=$out/access.log
start_devserver "$devserver" "$work" "$log"
user_settings "$work" "$(session Dev "$work")"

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
# Entries: .., the help folder, Office, Personal, Projects, Shared.
keys Home Down Down Down Down Return
sleep 2
shot group-projects
# Entries: .., the help folder, Alpha, Beta.
keys Home Down Down Return
sleep 2
shot box-alpha-in-group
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
keys Home Down Return
sleep 2
keys alt+y
sleep 2
answer ""
answer ""
answer "demo"
sleep 2
shot session-root-again
echo "sign-ins so far: $(logins) (two expected)"
# The help folder and its logout entry: back to the sessions folder, signed out.
keys Home Down Return
sleep 2
shot help-folder
keys Home Down Down Return
sleep 3
shot after-logout
echo "sign-ins that reached the server: $(logins)"
echo "requests: $(wc -l < "$out/access.log")"
