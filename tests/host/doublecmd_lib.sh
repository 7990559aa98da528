# Shared by the Double Commander checks: a display server, a throw-away
# configuration with the plugin registered and F12 bound to its root, and
# Double Commander started on it, its window placed at the top left.
# Source it, then: start_doublecmd PLUGIN WORK_DIR LOG_FILE
# (the caller's EXIT trap kills the background jobs). With WINDOW_MANAGER
# set (a program, e.g. openbox), it runs on the display before the host.
# The checks' helpers below need $out (the folder for screenshots) and $log
# (the local vault server's access log).
#
# start_devserver DEVSERVER DIR LOG: a local vault server on a free port;
# its port in DIR/port, its pin from server_pin DIR.
# user_settings WORK SECTION...: the plugin's user settings (a registry file
# in WORK) holding the given sessions; session NAME DIR [VALUE LINES...] makes
# one, signing in as Admin to the server of DIR.

# With DC_RIGHT_FOLDER set, the host starts with its right panel in that
# folder: start_doublecmd writes the default configuration first, then
# starts the host for good through this, which puts the folder into the
# configuration just before that start.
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
  # With ARCAVEL_REGISTER (an arvfs), the plugin is registered as a user
  # does it: arvfs doublecmd-install.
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

start_devserver() {
  local devserver=$1 dir=$2 access=$3
  mkdir -p "$dir"
  "$devserver" --listen 127.0.0.1:0 --port-file "$dir/port" --cert-file "$dir/server.pem" \
    --access-log "$access" --exit-with-parent > "$dir/server.log" 2>&1 &
  for _ in $(seq 100); do [[ -s "$dir/port" ]] && break; sleep 0.05; done
}
server_pin() { openssl x509 -in "$1/server.pem" -noout -fingerprint -sha1 | cut -d= -f2; }
session() {
  local name=$1 dir=$2
  shift 2
  printf '\n[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\%s]\n' "$name"
  printf '"URL"="https://127.0.0.1:%s"\n"Username"="Admin"\n"Server Certificate SHA1"="%s"\n' \
    "$(cat "$dir/port")" "$(server_pin "$dir")"
  local line
  for line in "$@"; do echo "$line"; done
}
user_settings() {
  local work=$1
  shift
  mkdir -p "$work/user"
  export ARCAVEL_REGISTRY_HKCU=$work/user/registry.reg
  export ARCAVEL_REGISTRY_HKLM=$work/none.reg
  { echo 'Windows Registry Editor Version 5.00'; printf '%s\n' "$@"; } > "$ARCAVEL_REGISTRY_HKCU"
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
