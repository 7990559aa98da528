# Shared by the Double Commander checks: a display server, a throw-away
# configuration with the plugin registered and F12 bound to its root, and
# Double Commander started on it, its window placed at the top left.
# Source it, then: start_doublecmd PLUGIN WORK_DIR LOG_FILE
# (the caller's EXIT trap kills the background jobs). With WINDOW_MANAGER
# set (a program, e.g. openbox), it runs on the display before the host.
# The checks' helpers below need $out (the folder for screenshots).

start_doublecmd() {
  local plugin=$1 work=$2 log=$3
  local display=:$((90 + RANDOM % 100))
  Xvfb "$display" -screen 0 1280x800x24 -noreset >/dev/null 2>&1 &
  sleep 1
  export DISPLAY=$display
  if [[ -n "${WINDOW_MANAGER:-}" ]]; then
    "$WINDOW_MANAGER" >/dev/null 2>&1 &
    sleep 1
  fi
  mkdir -p "$work/cfg"
  # The first start writes a default configuration (it sometimes crashes on
  # a display that has just come up: tried again); then the plugin and the
  # key go in.
  for _ in 1 2 3; do
    timeout 20 doublecmd --no-splash --config-dir="$work/cfg" >/dev/null 2>&1 &
    for _ in $(seq 40); do [[ -s "$work/cfg/shortcuts.scf" && -s "$work/cfg/doublecmd.xml" ]] && break; sleep 0.5; done
    sleep 2
    pkill -f "config-dir=$work/cfg" || true
    sleep 2
    [[ -s "$work/cfg/doublecmd.xml" ]] && break
  done
  python3 - "$work/cfg" "$plugin" <<'PY'
import sys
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
  doublecmd --no-splash --config-dir="$work/cfg" >"$log" 2>&1 &
  for _ in $(seq 60); do xdotool search --name "Double Commander" >/dev/null 2>&1 && break; sleep 0.5; done
  sleep 4
  local window
  window=$(xdotool search --name "Double Commander" | head -1)
  xdotool windowsize "$window" 1200 700
  xdotool windowmove "$window" 0 0
  sleep 1
  xdotool mousemove 300 300 click 1
  sleep 1
}

n=0 failures=0
# A screenshot of the host's area, numbered in order.
shot() { n=$((n + 1)); import -window root -crop 1200x700+0+0 "$out/$(printf %02d "$n")-$1.png"; echo "step $n: $1"; }
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.3; done; }
# check WHAT COMMAND...: prints "ok" or "FAIL" and counts failures.
check() {
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
# Waits up to $2 seconds for a visible window whose title matches $1.
wait_window() {
  local i
  for i in $(seq $(($2 * 10))); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
