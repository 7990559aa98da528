#!/usr/bin/env bash
# Loads the built plugin in a real host: Double Commander under Xvfb, with a
# throw-away config folder, opens the plugin's root and saves a screenshot.
# Needs: doublecmd-gtk xvfb xdotool imagemagick.
# Usage: doublecmd_screenshot.sh PLUGIN REGISTRY_FILE OUTPUT_PNG
set -euo pipefail
source "$(dirname "$0")/doublecmd_lib.sh"
plugin=$(realpath "$1") registry=$(realpath "$2") out=$3
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/user"
cp "$registry" "$work/user/registry.reg"
export ARCAVEL_REGISTRY_HKCU=$work/user/registry.reg
export ARCAVEL_REGISTRY_HKLM=$work/none.reg

start_doublecmd "$plugin" "$work" "$work/dc.log"
xdotool key F12
sleep 4
import -window root "$out"
echo "screenshot: $out"
