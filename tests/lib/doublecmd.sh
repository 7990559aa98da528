# The Double Commander checks' part of the test library (it sources
# testlib.sh): a display server of its own, a throw-away configuration with
# the plugin registered and F12 bound to its root, Double Commander started
# on it with its window at the top left, and the helpers that drive it with
# xdotool and look at it.
#
#   start_doublecmd PLUGIN WORK LOG
#       With WINDOW_MANAGER set (a program, e.g. openbox) it runs on the
#       display before the host. With DC_RIGHT_FOLDER set the right panel
#       starts in that folder. With ARCAVEL_REGISTER (an arvfs) the plugin
#       is registered as a user does it, arvfs doublecmd-install. A script
#       may define a function "doublecmd" that changes the configuration
#       and then execs /usr/bin/doublecmd: it makes the start for good.
#       Sets doublecmd_pid and main_window. What it started ends at exit.
#   user_settings WORK SECTION...  the plugin's user settings (a registry file
#       in WORK) holding the given sections (server_session makes one)
#
# The helpers below need $out (the folder for screenshots) and $log (the
# local vault server's access log).
source "$(dirname "${BASH_SOURCE[0]}")/testlib.sh"

# The right panel's folder from DC_RIGHT_FOLDER, put into the configuration
# just before the start for good.
doublecmd() {
  if [[ -n "${DC_RIGHT_FOLDER:-}" ]]; then
    python3 - "$work/cfg/doublecmd.xml" "$DC_RIGHT_FOLDER" <<'PY'
import re, sys
path, folder = sys.argv[1:]
x = open(path).read()
right = x.index("<Right>", x.index("<OpenedTabs>"))
m = re.compile(r'(<Path Filename="[^"]*">)[^<]*(</Path>)').search(x, right)
x = x[:m.start()] + m.group(1) + folder + "/" + m.group(2) + x[m.end():]
open(path, "w").write(x)
PY
  fi
  exec /usr/bin/doublecmd "$@"
}

# wait_for SECONDS COMMAND...: until COMMAND succeeds (tried every 0.1 s).
wait_for() {
  local seconds=$1 i
  shift
  for i in $(seq $((seconds * 10))); do
    "$@" > /dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# A display of its own: Xvfb picks a free number and tells it.
start_display() {
  local work=$1
  rm -f "$work/display"
  exec {display_fd}> "$work/display"
  Xvfb -displayfd "$display_fd" -screen 0 1280x800x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
  exec {display_fd}>&-
  written_by $! "$work/display" 10 || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; return 1; }
  export DISPLAY=:$(head -1 "$work/display")
  wait_for 10 xdpyinfo || { echo "the display $DISPLAY does not answer" >&2; return 1; }
}

start_doublecmd() {
  local plugin=$1 work=$2 log=$3
  start_display "$work"
  if [[ -n "${WINDOW_MANAGER:-}" ]]; then
    "$WINDOW_MANAGER" > "$work/window-manager.log" 2>&1 &
    local manager=$!
    # A window manager says it runs through this property of the root window
    # (one that ends at once, such as "true", is none).
    wait_for 10 bash -c "! kill -0 $manager || xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || true
  fi
  mkdir -p "$work/cfg"
  # The first start writes a default configuration (it sometimes crashes on
  # a display that has just come up: tried again); then the plugin and the
  # key go in.
  local first _
  for _ in 1 2 3; do
    # A host that does not end when asked (one that crashed into a message
    # box, or asks a question) is killed five seconds later (timeout -k):
    # waiting for it would hang.
    timeout -k 5 30 /usr/bin/doublecmd --no-splash --config-dir="$work/cfg" > "$work/first-start.log" 2>&1 &
    first=$!
    wait_for 20 test -s "$work/cfg/shortcuts.scf" -a -s "$work/cfg/doublecmd.xml" || true
    # Both files are written at once at the start; give the writer a moment
    # to finish them, then end it and wait until it is gone.
    sleep 1
    kill "$first" 2> /dev/null || true
    wait "$first" 2> /dev/null || true
    [[ -s "$work/cfg/doublecmd.xml" && -s "$work/cfg/shortcuts.scf" ]] && break
  done
  if [[ -n "${ARCAVEL_REGISTER:-}" ]]; then
    "$ARCAVEL_REGISTER" --plugin "$plugin" doublecmd-install --config-dir "$work/cfg"
  fi
  python3 - "$work/cfg" "$plugin" "${ARCAVEL_REGISTER:-}" <<'PY'
import sys
cfg, plugin, registered = sys.argv[1], sys.argv[2], sys.argv[3]
if not registered:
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
  doublecmd --no-splash --config-dir="$work/cfg" > "$log" 2>&1 &
  doublecmd_pid=$!
  if ! wait_for 30 xdotool search --onlyvisible --name "Double Commander"; then
    echo "Double Commander's window did not come up; its log:" >&2
    sed 's/^/  /' "$log" >&2
    return 1
  fi
  main_window=$(xdotool search --onlyvisible --name "Double Commander" | head -1)
  # The window is shown before its panels have read their folders: keys sent
  # then are lost.
  sleep 3
  xdotool windowsize --sync "$main_window" 1200 700 2> /dev/null || xdotool windowsize "$main_window" 1200 700
  xdotool windowmove --sync "$main_window" 0 0 2> /dev/null || xdotool windowmove "$main_window" 0 0
  sleep 0.5
  xdotool mousemove 300 300 click 1
  sleep 1
}

user_settings() {
  local work=$1
  shift
  mkdir -p "$work/user"
  export ARCAVEL_REGISTRY_HKCU=$work/user/registry.reg
  export ARCAVEL_REGISTRY_HKLM=$work/none.reg
  { echo "$settings_header"; echo; printf '%s\n' "$@"; } > "$ARCAVEL_REGISTRY_HKCU"
}

n=0
# A screenshot of the host's area, numbered in order.
shot() { n=$((n + 1)); import -window root -crop 1200x700+0+0 "$out/$(printf %02d "$n")-$1.png"; echo "step $n: $1"; }
keys() { for k in "$@"; do xdotool key "$k"; sleep 0.3; done; }
# Waits up to $2 seconds for a visible window whose title matches $1.
wait_window() {
  local i
  for i in $(seq $(($2 * 10))); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}
# Waits up to $2 seconds until no window's title matches $1.
wait_no_window() {
  local i
  for i in $(seq $(($2 * 10))); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
windows() { xdotool search --onlyvisible --name '.' getwindowname %@ 2>/dev/null | sort -u | paste -sd '|' || true; }
# Types $1 into the window with the focus and presses Enter.
answer() { xdotool type --delay 50 "$1"; sleep 0.3; xdotool key Return; sleep 1.5; }
# The host's sign-in prompts of a session without a domain: the user name
# and the domain as preset, the password $1.
sign_in_prompts() { answer ""; answer ""; answer "$1"; }
requests() { wc -l < "$log"; }
# The access log's lines after the first $1 ones (the test's own look-ups at
# the server's request record left out).
since() { tail -n +"$(($1 + 1))" "$log" | grep -v ' /__control/' || true; }
clipboard() { python3 -c 'import tkinter; r = tkinter.Tk(); r.withdraw(); print(r.clipboard_get())' 2>/dev/null || true; }
# The active panel's entry names (all marked, copied to the clipboard, unmarked).
listing() { keys ctrl+a ctrl+shift+x ctrl+KP_Subtract; clipboard; }
# Puts the cursor of the active panel on the entry $1 (quick search), and
# tells whether it is there (the name under the cursor, via the clipboard).
pick() {
  keys ctrl+s; xdotool type --delay 50 "$1"; sleep 0.5; keys Escape
  keys ctrl+shift+x
  [[ $(clipboard) == "$1" ]]
}
# Answers the host's access-code prompt if it comes up within $1 seconds.
access_code() {
  if wait_window "Access Code" "$1"; then
    shot access-code-prompt
    answer 1234
    echo "     (the access code was asked for)"
  fi
}
