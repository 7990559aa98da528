#!/usr/bin/env bash
# Loads the built plugin in a real host: Double Commander under Xvfb, with a
# throw-away config folder, opens the plugin's root and saves a screenshot.
# Needs: doublecmd-gtk xvfb xdotool imagemagick.
# Usage: doublecmd_screenshot.sh PLUGIN REGISTRY_FILE OUTPUT_PNG
set -euo pipefail
plugin=$(realpath "$1") registry=$(realpath "$2") out=$3
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display
mkdir -p "$work/cfg" "$work/user"
cp "$registry" "$work/user/registry.reg"
export ARCAVEL_REGISTRY_HKCU=$work/user/registry.reg
export ARCAVEL_REGISTRY_HKLM=$work/none.reg

# First start writes a default configuration; then add the plugin and a key.
timeout 20 doublecmd --no-splash --config-dir="$work/cfg" >/dev/null 2>&1 &
for _ in $(seq 40); do [[ -s "$work/cfg/shortcuts.scf" ]] && break; sleep 0.5; done
sleep 2
pkill -f "config-dir=$work/cfg" || true
sleep 2
python3 - "$work/cfg" "$plugin" <<'PY'
import sys, re
cfg, plugin = sys.argv[1], sys.argv[2]
x = open(cfg + "/doublecmd.xml").read()
entry = f'<WfxPlugin Enabled="True"><Name>Arcavel</Name><Path>{plugin}</Path></WfxPlugin>'
x = x.replace("<WfxPlugins>", "<WfxPlugins>" + entry, 1)
open(cfg + "/doublecmd.xml", "w").write(x)
s = open(cfg + "/shortcuts.scf").read()
key = ('<Hotkey><Shortcut>F12</Shortcut><Command>cm_ChangeDir</Command>'
       '<Param>activepath=wfx://Arcavel/</Param></Hotkey>')
s = s.replace('<Form Name="Main">', '<Form Name="Main">' + key, 1)
open(cfg + "/shortcuts.scf", "w").write(s)
PY
doublecmd --no-splash --config-dir="$work/cfg" >"$work/dc.log" 2>&1 &
for _ in $(seq 60); do xdotool search --name "Double Commander" >/dev/null 2>&1 && break; sleep 0.5; done
sleep 4
xdotool mousemove 300 300 click 1
sleep 1
xdotool key F12
sleep 4
import -window root "$out"
echo "screenshot: $out"
