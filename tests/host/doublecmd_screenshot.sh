#!/usr/bin/env bash
# Loads the built plugin in a real host: Double Commander under Xvfb, with a
# throw-away config folder, opens the plugin's root, saves a screenshot and
# checks the sessions listed there.
# Needs: doublecmd-gtk xvfb xdotool imagemagick.
# Usage: doublecmd_screenshot.sh PLUGIN REGISTRY_FILE OUTPUT_PNG
set -euo pipefail
source "$(dirname "$0")/../lib/doublecmd.sh"
plugin=$(realpath "$1") registry=$(realpath "$2") out=$3
testlib_work
mkdir -p "$(dirname "$out")"
mkdir -p "$work/user"
cp "$registry" "$work/user/registry.reg"
export ARCAVEL_REGISTRY_HKCU=$work/user/registry.reg
export ARCAVEL_REGISTRY_HKLM=$work/none.reg

start_doublecmd "$plugin" "$work" "$work/dc.log"
xdotool key F12
sleep 4
import -window root "$out"
echo "screenshot: $out"
check "F12 lists the plugin's sessions folder" 'Lab.<ARV>|Office.<ARV>|__ use F3 to view HELP __' \
  "$(listing | paste -sd '|')"
checks_done "the plugin's root is shown"
