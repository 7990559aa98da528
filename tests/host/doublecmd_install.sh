#!/usr/bin/env bash
# The plugin as installed from the Debian package, registered in a fresh
# Double Commander configuration the way a user does it (arvfs
# doublecmd-install), then Double Commander started on it under Xvfb: F12 to
# the plugin, Enter on the session, the host's prompts answered, the demo
# vault's boxes listed. While Double Commander runs, the registration is
# refused and the configuration left as it is. Run by
# tests/e2e/installed_package.sh once the packages are installed (about a
# minute).
# Needs: doublecmd-gtk xvfb xdotool imagemagick.
# Usage: doublecmd_install.sh [ARVFS [DEVSERVER [OUTPUT_DIR]]]
#   (defaults: /usr/bin/arvfs, /usr/bin/arcavel-devserver, ./dc-install)
set -euo pipefail
export ARCAVEL_UI=/dev/null  # the host's own prompts
source "$(dirname "$0")/../lib/doublecmd.sh"
arvfs=${1:-/usr/bin/arvfs} devserver=${2:-/usr/bin/arcavel-devserver} out=$(realpath -m "${3:-dc-install}")
plugin=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/arcavel/arcavel.wfx
mkdir -p "$out"
testlib_work
log=$out/access.log
devserver_start "$devserver" "$work" --access-log "$log"
user_settings "$work" "$(server_session Dev "$work")"

ARCAVEL_REGISTER=$arvfs start_doublecmd "$plugin" "$work" "$out/dc.log" > "$out/register.log" 2>&1
check_that "registered by arvfs doublecmd-install" grep -q "<Path>$plugin</Path>" "$work/cfg/doublecmd.xml"
check_that "the configuration as it was is kept" test -s "$work/cfg/doublecmd.xml.arcavel-backup"

# While it runs: refused, nothing written.
before=$(md5sum < "$work/cfg/doublecmd.xml")
check_that "refused while Double Commander runs" bash -c \
  "! '$arvfs' doublecmd-uninstall --config-dir '$work/cfg' > '$out/refused.log' 2>&1"
check_that "saying so" grep -q "is running with the configuration in $work/cfg" "$out/refused.log"
check_that "the configuration untouched" test "$before" = "$(md5sum < "$work/cfg/doublecmd.xml")"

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
check_that "signed in through the installed plugin" grep -q '^POST /api/login 200' "$log"
check_that "the boxes listed" pick 'Office (Admin)'
shot office-picked

checks_done "all checks passed"
