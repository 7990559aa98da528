# The command-line host the end-to-end suites drive, on Linux (arvfs with the
# plugin's settings in a file) or on Windows (arvfs.exe under Wine, settings
# in the Windows registry of a private prefix). Sourced by the suites:
#   host_init ARVFS WORK   chooses by the file's name (".exe": Wine)
#   host_run ARGS...       runs the host; its output without CR line ends
#   settings_load FILE     makes a .reg file the user's settings, replacing them
#   settings_dump FILE     writes the user's settings as a UTF-8 .reg file
#   session_load NAME URL USER PIN [LINE...]  the settings: one session
#   host_local PATH        a local path as the host names it (Windows form under Wine)
#   host_tempdir           a folder the plugin takes for the system's temporary folder
#   host_cleanup           ends what host_init started
#   check NAME EXPECTED ACTUAL, contains NAME NEEDLE FILE
#                          one "ok"/"FAIL" line each; failures are counted
#                          in $failures
# Prompts are never taken from the terminal of whoever runs the tests.

host_settings_key='HKEY_CURRENT_USER\Software\QNL\Arcavel TC Plugin'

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
  wine reg delete "$host_settings_key" /f > /dev/null 2>&1 || true
  host_reg import "$(winepath -w "$1" 2> /dev/null)"
}

# session_load NAME URL USER PIN [LINE...]: the user's settings hold just the
# session NAME (signing in as USER, the server's certificate pinned), and any
# value LINEs given.
session_load() {
  local name=$1 url=$2 user=$3 pin=$4
  shift 4
  {
    echo 'Windows Registry Editor Version 5.00'
    echo
    echo "[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\$name]"
    echo "\"URL\"=\"$url\""
    echo "\"Username\"=\"$user\""
    echo "\"Server Certificate SHA1\"=\"$pin\""
    local line
    for line in "$@"; do echo "$line"; done
  } > "$host_work/.session.reg"
  settings_load "$host_work/.session.reg"
}

settings_dump() {
  if [[ -z "$host_wine" ]]; then
    if [[ -f "$ARCAVEL_REGISTRY_HKCU" ]]; then tr -d '\r' < "$ARCAVEL_REGISTRY_HKCU" > "$1"; else : > "$1"; fi
    return
  fi
  rm -f "$host_work/.export.reg"
  if wine reg export "$host_settings_key" "$(winepath -w "$host_work/.export.reg" 2> /dev/null)" /y \
    > /dev/null 2>&1; then
    iconv -f UTF-16 -t UTF-8 "$host_work/.export.reg" | tr -d '\r' > "$1"
  else
    : > "$1"
  fi
}

failures=0
# devserver_start DEVSERVER WORK [OPTION...]: the local vault server on a
# free port, its certificate and access log in WORK; sets server (its pid),
# url and pin (its certificate's SHA-1).
devserver_start() {
  local devserver=$1 dir=$2
  shift 2
  rm -f "$dir/port"
  "$devserver" --listen 127.0.0.1:0 --port-file "$dir/port" --cert-file "$dir/server.pem" \
    --access-log "$dir/access.log" --exit-with-parent "$@" > "$dir/server.log" 2>&1 &
  server=$!
  for _ in $(seq 200); do [[ -s "$dir/port" ]] && break; sleep 0.05; done
  url=https://127.0.0.1:$(cat "$dir/port")
  pin=$(openssl x509 -in "$dir/server.pem" -noout -fingerprint -sha1 | cut -d= -f2)
}

check() { # name expected actual
  if [[ "$2" == "$3" ]]; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  expected: $(printf %q "$2")"; echo "  actual:   $(printf %q "$3")"; failures=$((failures + 1)); fi
}
contains() { # name needle file
  if grep -qF -- "$2" "$3"; then echo "ok   $1"; else
    echo "FAIL $1"; echo "  no $(printf %q "$2") in:"; sed 's/^/    /' "$3"; failures=$((failures + 1)); fi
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
