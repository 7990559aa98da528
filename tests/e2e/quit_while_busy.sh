#!/usr/bin/env bash
# End to end: a host quits while one of its threads is still inside the
# plugin (Double Commander quits during a copy whose sign-in question is
# open). The plugin's own dialog closes as cancelled, a host question that is
# never answered is not waited for without end: the process ends within
# seconds, and with the dialog the settings are still written at the end.
# Usage: quit_while_busy.sh QUITTING_HOST PLUGIN DEVSERVER
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
quitting_host=$(realpath "$1") plugin=$(realpath "$2") devserver=$3
testlib_work
host_init "$quitting_host" "$work"

devserver_start "$devserver" "$work"
{ echo "$settings_header"; echo; session_section Dev "$url" Admin "$pin"; } > "$work/seed.reg"

# A renderer that shows the form (it says so through a file) and then never
# answers: the user has not pressed anything when the host quits.
cat > "$work/renderer" <<'SH'
#!/bin/sh
echo '{"ready":true,"hostwindow":true}'
head -n 1 > /dev/null
touch "$READY_FILE"
exec cat > /dev/null
SH
chmod +x "$work/renderer"

for mode in dialog question; do
  settings_load "$work/seed.reg"
  rm -f "$work/ready"
  start=$(date +%s%N)
  rc=0
  # Without a renderer the plugin asks through the host.
  renderer=$work/renderer
  [[ $mode == question ]] && renderer=$work/no-renderer
  # The process ends while the host's thread is still on its way out: a leak
  # check at that moment would count that thread's own state.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
    READY_FILE=$work/ready ARCAVEL_UI=$renderer timeout 30 "$quitting_host" "$plugin" "$mode" \
    > "$work/$mode.out" 2> "$work/$mode.err" || rc=$?
  took=$(( ($(date +%s%N) - start) / 1000000 ))
  echo "($mode: ended with $rc after $took ms)"
  check "quitting with the $mode open: the host ends" "0" "$rc"
  check "quitting with the $mode open: within seconds" "yes" "$([[ $took -lt 10000 ]] && echo yes || echo no)"
  contains "quitting with the $mode open: the library was let go" "unloaded" "$work/$mode.out"
done
contains "the worker of the cancelled dialog came out" "worker left" "$work/dialog.out"

checks_done "all checks passed"
