#!/usr/bin/env bash
# End to end on a real X display (Xvfb): Enter on an account through the
# plugin (arvfs) puts its password on the CLIPBOARD selection, where another
# program (xclip) reads it after the plugin call returned; it is marked as a
# secret for clipboard managers; logout clears it; after the time-out it is
# cleared once with a notice; text another program copied in between is left
# alone; and without a display the plugin says why nothing was copied.
# Usage: arvfs_clipboard.sh ARVFS PLUGIN DEVSERVER   (needs Xvfb and xclip)
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
arvfs=$1 plugin=$2 devserver=$3
testlib_work

devserver_start "$devserver" "$work"
# A display of its own (a free number chosen by the server).
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
for _ in $(seq 200); do [[ -s "$work/display" ]] && break; sleep 0.05; done
exec 3>&-
export DISPLAY=:$(cat "$work/display")
export ARCAVEL_REGISTRY_HKCU=$work/user.reg ARCAVEL_REGISTRY_HKLM=$work/none.reg
{ echo "$settings_header"; echo; session_section Dev "$url" Admin "$pin"; } > "$ARCAVEL_REGISTRY_HKCU"
fs() { setsid -w "$arvfs" --plugin "$plugin" --answer '' --answer '' --answer demo --answer 1234 "$@" < /dev/null; }
office='/Dev/Office (Admin)'
logout='/Dev/!!__Help & Logout __!!/__Logout Session__'
paste_to() { echo "system xclip -o -selection clipboard > $work/$1 2>/dev/null"; }

# Copied, read by another program, marked, and cleared by the logout.
{
  echo "ls \"$office\""
  echo "open \"$office/mail.account\""
  paste_to pasted
  echo "system xclip -o -selection clipboard -t x-kde-passwordManagerHint > $work/hint 2>/dev/null"
  echo "open \"$logout\""
  paste_to after-logout
} > "$work/script"
fs run "$work/script" > "$work/out" 2> "$work/err" || true
check "Enter on an account: done by the plugin, nothing for the host to open" "1" "$(grep -cx done "$work/out")"
check "the password is on the clipboard for other programs" "Mail-Pa55" "$(cat "$work/pasted")"
check "marked as a secret for clipboard managers" "secret" "$(cat "$work/hint")"
check "the user is told" "1" "$(grep -c 'The password was copied to clipboard' "$work/err")"
check "logout clears it" "" "$(cat "$work/after-logout")"

# The time-out (2 s here): cleared at its time even while the plugin is idle,
# and the notice once, at the next call of the host.
{
  echo "ls \"$office\""
  echo "open \"$office/mail.account\""
  echo "system sleep 3"
  paste_to after-timeout
  echo "ls \"$office\""
  echo "ls \"$office\""
} > "$work/script"
ARCAVEL_CLIPBOARD_SECONDS=2 fs run "$work/script" > "$work/out" 2> "$work/err" || true
check "cleared at the time-out" "" "$(cat "$work/after-timeout")"
check "with one notice" "1" "$(grep -c 'The Clipboard was cleared' "$work/err")"

# Another program's text copied in between is left alone, and nothing is told.
{
  echo "ls \"$office\""
  echo "open \"$office/mail.account\""
  echo "system printf 'the user s own text' | xclip -selection clipboard"
  echo "system sleep 3"
  echo "ls \"$office\""
  paste_to after-other
} > "$work/script"
ARCAVEL_CLIPBOARD_SECONDS=2 fs run "$work/script" > "$work/out" 2> "$work/err" || true
check "another program's text stays" "the user s own text" "$(cat "$work/after-other")"
check "and no notice" "0" "$(grep -c 'The Clipboard was cleared' "$work/err" || true)"

# Without a display: nothing copied, and the reason.
(unset DISPLAY; fs run <(printf '%s\n' "ls \"$office\"" "open \"$office/mail.account\"") > "$work/out" 2> "$work/err") || true
check "without a display the user is told why" "1" "$(grep -c '^\[Clipboard\].*there is no X display' "$work/err")"
check "and the host's log has the reason" "1" "$(grep -c '^error: .*there is no X display' "$work/err")"

checks_done "all clipboard checks passed"
