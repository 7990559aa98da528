#!/usr/bin/env bash
# The plugin as installed from the Debian package, registered in a fresh
# Double Commander configuration the way a user does it (arvfs
# doublecmd-install), then Double Commander started on it under Xvfb: F12 to
# the plugin, Enter on the session, the host's prompts answered, the demo
# vault's boxes listed. While Double Commander runs, the registration is
# refused and the configuration left as it is. Not part of CI (a display
# server; about a minute). Install the packages first (see the README).
# Needs: doublecmd-gtk xvfb xdotool imagemagick.
# Usage: doublecmd_install.sh [ARVFS [DEVSERVER [OUTPUT_DIR]]]
#   (defaults: /usr/bin/arvfs, /usr/bin/arcavel-devserver, ./dc-install)
set -euo pipefail
export ARCAVEL_UI=/dev/null  # the host's own prompts
source "$(dirname "$0")/doublecmd_lib.sh"
arvfs=${1:-/usr/bin/arvfs} devserver=${2:-/usr/bin/arcavel-devserver} out=$(realpath -m "${3:-dc-install}")
plugin=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/arcavel/arcavel.wfx
mkdir -p "$out"
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null; rm -rf "$work"' EXIT
log=$out/access.log
start_devserver "$devserver" "$work" "$log"
user_settings "$work" "$(session Dev "$work")"

ARCAVEL_REGISTER=$arvfs start_doublecmd "$plugin" "$work" "$out/dc.log" > "$out/register.log" 2>&1
check "registered by arvfs doublecmd-install" grep -q "<Path>$plugin</Path>" "$work/cfg/doublecmd.xml"
check "the configuration as it was is kept" test -s "$work/cfg/doublecmd.xml.arcavel-backup"

# While it runs: refused, nothing written.
before=$(md5sum < "$work/cfg/doublecmd.xml")
check "refused while Double Commander runs" bash -c \
  "! '$arvfs' doublecmd-uninstall --config-dir '$work/cfg' > '$out/refused.log' 2>&1"
check "saying so" grep -q "is running with the configuration in $work/cfg" "$out/refused.log"
check "the configuration untouched" test "$before" = "$(md5sum < "$work/cfg/doublecmd.xml")"

keys F12
sleep 3
shot sessions-folder
keys Home Down Return
sleep 2
answer ""      # the domain's preset
answer ""      # the user's preset (Admin)
answer "demo"
sleep 2
shot session-root
check "signed in through the installed plugin" grep -q '^POST /api/login 200' "$log"
check "the boxes listed" pick 'Office (Admin)'
shot office-picked

if [[ $failures -ne 0 ]]; then echo "$failures check(s) failed"; exit 1; fi
echo "all checks passed"
