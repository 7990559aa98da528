# The shell library of the end-to-end suites (tests/e2e), the Double
# Commander checks (tests/host, which add tests/lib/doublecmd.sh) and the
# benchmarks (bench). Source it first; it sets nothing off by itself.
#
# Checks: each prints one line, "ok   NAME" or "FAIL NAME" followed by what
# was wrong (indented); failures are counted in $failures.
#   check NAME EXPECTED ACTUAL   ACTUAL is EXPECTED, character for character
#   contains NAME NEEDLE FILE    FILE holds NEEDLE (a fixed string)
#   check_that NAME COMMAND...   COMMAND succeeds
#   checks_done MESSAGE          ends the suite: exit 1 after a failure
#                                ("N check(s) failed"), else prints MESSAGE
#
# The work folder and what is left running:
#   testlib_work                 $work, a new temporary folder; at exit what
#                                was registered runs (last first), every
#                                background job still running is ended, the
#                                host's own processes too (Wine), and $work
#                                is removed (kept, and named, with KEEP_WORK=1)
#   at_exit COMMAND              registers COMMAND (a string, run with eval)
#
# The local vault server (arcavel-devserver):
#   written_by PID FILE SECONDS  waits for a program to write FILE (its port)
#   devserver_start DEVSERVER DIR [OPTION...]
#                                see below; sets server, port, url, pin
#   devserver_stop [PID]         ends one (the last started by default)
#   held URL NAME FIELD          a record as the server holds it
#
# The plugin's settings:
#   $settings_key, $machine_settings_key   the user's and the machine's key
#   session_section NAME URL USER PIN [LINE...]   one session's .reg section
#   settings_top_values          the values of the plugin's own key in a .reg text
#   server_session NAME DIR [LINE...]      the same for the server of DIR, as Admin
#
# The command-line host of the suites (arvfs, or arvfs.exe under Wine):
# host_init, host_run, host_local, host_tempdir, host_reg, settings_load,
# settings_dump, session_load (see the section "The arvfs host").
#
# Benchmarks: bench_server BUILD WORK [OPTION...], median.
#
# Prompts are never taken from the terminal of whoever runs the tests.

testlib_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# ---------------------------------------------------------------- checks

failures=0
# testlib_report NAME OK [DETAIL LINE...]: the one output format of a check.
testlib_report() {
  local name=$1 ok=$2
  shift 2
  if [[ $ok == 1 ]]; then
    echo "ok   $name"
  else
    echo "FAIL $name"
    local line
    for line in "$@"; do printf '%s\n' "$line" | sed 's/^/  /'; done
    failures=$((failures + 1))
  fi
}

check() { # NAME EXPECTED ACTUAL
  if [[ "$2" == "$3" ]]; then testlib_report "$1" 1; else
    testlib_report "$1" 0 "expected: $(printf %q "$2")" "actual:   $(printf %q "$3")"
  fi
}

contains() { # NAME NEEDLE FILE
  if grep -qF -- "$2" "$3"; then testlib_report "$1" 1; else
    testlib_report "$1" 0 "no $(printf %q "$2") in:" "$(sed 's/^/  /' "$3" 2>&1)"
  fi
}

check_that() { # NAME COMMAND...
  local name=$1
  shift
  if "$@"; then testlib_report "$name" 1; else
    testlib_report "$name" 0 "failed: $(printf '%q ' "$@")"
  fi
}

checks_done() { # MESSAGE
  if [[ $failures -ne 0 ]]; then echo "$failures check(s) failed"; exit 1; fi
  echo "$1"
}

# ---------------------------------------------------------------- the work folder

testlib_exit_hooks=()
at_exit() { testlib_exit_hooks+=("$1"); }

testlib_work() {
  work=$(mktemp -d)
  trap testlib_exit EXIT
}

testlib_exit() {
  set +e
  local i
  for ((i = ${#testlib_exit_hooks[@]} - 1; i >= 0; i--)); do eval "${testlib_exit_hooks[i]}"; done
  # Every background job still running (servers, displays, hosts): asked to
  # end, and after five seconds made to.
  local pids pid
  pids=$(jobs -p)
  if [[ -n "$pids" ]]; then
    kill $pids 2> /dev/null
    for pid in $pids; do
      for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
      kill -KILL "$pid" 2> /dev/null
    done
    wait 2> /dev/null
  fi
  host_cleanup
  if [[ -n "${work:-}" && -d "$work" ]]; then
    if [[ -n "${KEEP_WORK:-}" ]]; then echo "kept $work"; else rm -rf "$work"; fi
  fi
}

# ---------------------------------------------------------------- the local vault server

# written_by PID FILE SECONDS: waits until FILE has content (a program that
# tells its port or display in a file); fails at once when PID ends first,
# or after SECONDS.
written_by() {
  local pid=$1 file=$2 i
  for ((i = 0; i < $3 * 20; i++)); do
    [[ -s "$file" ]] && return 0
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.05
  done
  [[ -s "$file" ]]
}

# devserver_start DEVSERVER DIR [OPTION...]: the local vault server on a free
# port of 127.0.0.1, its files in DIR (made if need be): port, server.pem
# (its certificate), access.log (new for each server), server.log (what it printed). The OPTIONs
# are the server's own; --listen ADDRESS and --access-log FILE take the
# place of those defaults. Waits until it listens; sets server (its pid),
# port, url and pin (its certificate's SHA-1). Ended at exit.
devserver_start() {
  local devserver=$1 dir=$2
  shift 2
  local listen=127.0.0.1:0 access=$dir/access.log options=()
  while (($#)); do
    case $1 in
      --listen) listen=$2; shift 2 ;;
      --access-log) access=$2; shift 2 ;;
      *) options+=("$1"); shift ;;
    esac
  done
  mkdir -p "$dir"
  # A new server, a new access log: one kept in an output folder from an
  # earlier run would otherwise count that run's requests too.
  rm -f "$dir/port" "$access"
  "$devserver" --listen "$listen" --port-file "$dir/port" --cert-file "$dir/server.pem" --access-log "$access" \
    --exit-with-parent "${options[@]}" > "$dir/server.log" 2>&1 &
  server=$!
  if ! written_by "$server" "$dir/port" 20; then
    echo "the local vault server did not start ($devserver):" >&2
    sed 's/^/  /' "$dir/server.log" >&2
    return 1
  fi
  port=$(cat "$dir/port")
  url=https://127.0.0.1:$port
  pin=$(openssl x509 -in "$dir/server.pem" -noout -fingerprint -sha1 | cut -d= -f2)
}

devserver_stop() { # [PID]
  local pid=${1:-${server:-}}
  [[ -n "$pid" ]] || return 0
  kill "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  if [[ "$pid" == "${server:-}" ]]; then server=; fi
}

# held URL NAME FIELD: a record as the local vault server at URL holds it
# (what the clients sent, not what it lists): FIELD is a path into the
# record's fields ("attributes.file"), or password, passwordRe, content (as
# text), updates, uploads; "<none>" when the field is not there, "<no record>"
# when no record has that name (the newest of that name counts).
held() {
  curl -sk "$1/__control/records" | python3 -c '
import base64, json, sys
name, field = sys.argv[1], sys.argv[2]
found = [r for r in json.load(sys.stdin)["records"] if r["record"].get("name") == name]
if not found:
    print("<no record>"); sys.exit()
r = max(found, key=lambda r: r["id"])
if field == "content":
    print(base64.b64decode(r["content"]).decode("utf-8", "replace"), end=""); sys.exit()
value = r if field in ("password", "passwordRe", "updates", "uploads", "id", "box") else r["record"]
for part in field.split(".") if value is r["record"] else [field]:
    value = value.get(part, "<none>") if isinstance(value, dict) else "<none>"
print(value if isinstance(value, str) else json.dumps(value))
' "$2" "$3"
}

# ---------------------------------------------------------------- the plugin's settings

# Where the plugin keeps its settings: the user's key, and the machine-wide
# one that wins over it. The only place the tests spell them.
settings_key='HKEY_CURRENT_USER\Software\QNL\Arcavel TC Plugin'
machine_settings_key="HKEY_LOCAL_MACHINE\\${settings_key#HKEY_CURRENT_USER\\}"
settings_header='Windows Registry Editor Version 5.00'

# session_section NAME URL USER PIN [LINE...]: the .reg section of the
# user's session NAME (an empty USER or PIN leaves that value out), with any
# value LINEs ("name"=value) added.
session_section() {
  local name=$1 address=$2 user=$3 certificate=$4
  shift 4
  echo "[$settings_key\\Sessions\\$name]"
  echo "\"URL\"=\"$address\""
  if [[ -n "$user" ]]; then echo "\"Username\"=\"$user\""; fi
  if [[ -n "$certificate" ]]; then echo "\"Server Certificate SHA1\"=\"$certificate\""; fi
  local line
  for line in "$@"; do echo "$line"; done
}

# settings_top_values: the value lines of the plugin's own key (not of its
# sessions) in the .reg text on standard input, with the empty line after them.
settings_top_values() {
  key="[$settings_key]" awk '$0 == ENVIRON["key"] { on = 1; next } on { print; if ($0 == "") exit }'
}

# server_session NAME DIR [LINE...]: the session NAME for the server started
# in DIR (devserver_start), signing in as Admin, its certificate pinned;
# followed by an empty line.
server_session() {
  local name=$1 dir=$2
  shift 2
  session_section "$name" "https://127.0.0.1:$(cat "$dir/port")" Admin \
    "$(openssl x509 -in "$dir/server.pem" -noout -fingerprint -sha1 | cut -d= -f2)" "$@"
  echo
}

# ---------------------------------------------------------------- the arvfs host
# The command-line host the end-to-end suites drive, on Linux (arvfs with the
# plugin's settings in a file) or on Windows (arvfs.exe under Wine, settings
# in the Windows registry of a private prefix):
#   host_init ARVFS WORK   chooses by the file's name (".exe": Wine)
#   host_run ARGS...       runs the host; its output without CR line ends
#   settings_load FILE     makes a .reg file the user's settings, replacing them
#   settings_dump FILE     writes the user's settings as a UTF-8 .reg file
#   session_load NAME URL USER PIN [LINE...]  the settings: one session
#   host_local PATH        a local path as the host names it (Windows form under Wine)
#   host_tempdir           a folder the plugin takes for the system's temporary folder
#   host_reg ARGS...       "wine reg ARGS..." (Wine only)
#   host_cleanup           ends what host_init started (run at exit)

host_wine=
host_init() {
  host_arvfs=$(realpath "$1")
  host_work=$2
  if [[ "$host_arvfs" == *.exe ]]; then
    host_wine=1
    # A private prefix, Wine's own output off, no installers of its add-ons.
    export WINEPREFIX=$host_work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    mkdir -p "$WINEPREFIX"
    # Wine's processes keep inherited descriptors open: they only ever get files.
    wineserver -p > /dev/null 2>&1
    wineboot -i > "$host_work/wineboot.log" 2>&1
  else
    host_wine=
    mkdir -p "$host_work/tmp"
    export TMPDIR=$host_work/tmp
    export ARCAVEL_REGISTRY_HKCU=$host_work/user.reg
    export ARCAVEL_REGISTRY_HKLM=$host_work/machine.reg
  fi
}

host_local() {
  if [[ -n "$host_wine" ]]; then winepath -w "$1" 2> /dev/null; else printf '%s\n' "$1"; fi
}

host_tempdir() {
  if [[ -n "$host_wine" ]]; then
    wine cmd /c echo %TEMP% > "$host_work/.temp" 2> /dev/null
    winepath -u "$(tr -d '\r' < "$host_work/.temp")" 2> /dev/null
  else
    printf '%s\n' "$TMPDIR"
  fi
}

host_cleanup() {
  if [[ -n "${host_wine:-}" ]]; then wineserver -k > /dev/null 2>&1 || true; fi
}

host_run() {
  if [[ -z "$host_wine" ]]; then
    setsid -w "$host_arvfs" "$@"
    return
  fi
  local rc=0
  wine "$host_arvfs" "$@" > "$host_work/.host-out" 2> "$host_work/.host-err" || rc=$?
  tr -d '\r' < "$host_work/.host-out"
  tr -d '\r' < "$host_work/.host-err" >&2
  return $rc
}

# Runs "wine reg ARGS...", tried again once (a fresh prefix may still be
# settling); what Wine said is shown when it fails.
host_reg() {
  wine reg "$@" > "$host_work/.reg.log" 2>&1 && return 0
  sleep 1
  wine reg "$@" > "$host_work/.reg.log" 2>&1 && return 0
  echo "wine reg $* failed:" >&2
  tr -d '\r' < "$host_work/.reg.log" >&2
  return 1
}

settings_load() {
  if [[ -z "$host_wine" ]]; then
    cp "$1" "$ARCAVEL_REGISTRY_HKCU"
    return
  fi
  wine reg delete "$settings_key" /f > /dev/null 2>&1 || true
  host_reg import "$(winepath -w "$1" 2> /dev/null)"
}

# session_load NAME URL USER PIN [LINE...]: the user's settings hold just the
# session NAME (signing in as USER, the server's certificate pinned), and any
# value LINEs given.
session_load() {
  { echo "$settings_header"; echo; session_section "$@"; } > "$host_work/.session.reg"
  settings_load "$host_work/.session.reg"
}

settings_dump() {
  if [[ -z "$host_wine" ]]; then
    if [[ -f "$ARCAVEL_REGISTRY_HKCU" ]]; then tr -d '\r' < "$ARCAVEL_REGISTRY_HKCU" > "$1"; else : > "$1"; fi
    return
  fi
  rm -f "$host_work/.export.reg"
  if wine reg export "$settings_key" "$(winepath -w "$host_work/.export.reg" 2> /dev/null)" /y \
    > /dev/null 2>&1; then
    iconv -f UTF-16 -t UTF-8 "$host_work/.export.reg" | tr -d '\r' > "$1"
  else
    : > "$1"
  fi
}

# ---------------------------------------------------------------- benchmarks

# bench_server BUILD WORK [OPTION...]: the server of a build on a free port
# with its files in WORK, and the user registry in WORK holding the session
# Dev for it (ARCAVEL_REGISTRY_HKCU/HKLM exported); sets server, url and pin.
# BENCH_SESSION_LINES adds lines to the session ("name"=value, CR LF each).
bench_server() {
  local build=$1 dir=$2
  shift 2
  devserver_start "$build/arcavel-devserver" "$dir" "$@"
  export ARCAVEL_REGISTRY_HKCU=$dir/user.reg ARCAVEL_REGISTRY_HKLM=$dir/none.reg
  { printf '%s\r\n\r\n' "$settings_header"; session_section Dev "$url" Admin "$pin" | sed 's/$/\r/'
    printf '%s' "${BENCH_SESSION_LINES:-}"; } > "$ARCAVEL_REGISTRY_HKCU"
}

# The median of the numbers on standard input.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
