#!/usr/bin/env bash
# End to end: F7 and F8 through the plugin (arvfs) against the local vault
# server: new saved sessions (duplicates and a read-only store refused), safe
# boxes and groups created where the tree allows them and refused elsewhere
# without a request, records and boxes deleted (a box with one request), the
# fixed entries "deleted" without a request, a delete in one view that
# never reaches the same-named record of another, and a directory removed on
# its own only when a successful read shows it empty. The same suite runs
# arvfs.exe under Wine.
# Usage: arvfs_manage.sh ARVFS PLUGIN DEVSERVER
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$3
testlib_work
host_init "$1" "$work"

devserver_start "$devserver" "$work"
seed() { session_load Dev "$url" Admin "$pin"; }
# Signed in as Admin; further answers (questions, prompts) follow.
fs() { host_run --plugin "$plugin" --answer '' --answer '' --answer demo "$@" < /dev/null; }
bare() { host_run --plugin "$plugin" "$@" < /dev/null; }
names_in() { fs ls "$1" 2> /dev/null | cut -f1; }
requests() { grep -cE "^$1 " "$work/access.log" || true; }
fault() { curl -sk -X POST "$url/__control/faults" -d "$1" > /dev/null; }
result() { cut -f1 "$work/stdout" | tail -1; }
# A step the checks build on: what the host said is shown when it fails.
step() {
  "$@" > "$work/step" 2>&1 && return 0
  echo "step failed: $*"
  sed 's/^/    /' "$work/step"
  return 1
}
root='/Dev'
seed

# ---- F7 in the sessions folder: a new saved session from the host's prompts.
bare --answer "https://vault.example:8443" --answer "ann" --answer "HQ" mkdir /Lab > "$work/stdout" 2> "$work/stderr"
check "F7 in the sessions folder creates a session" "ok" "$(result)"
check "listed as a session entry" "1" "$(bare ls / | cut -f1 | grep -cx 'Lab.<ARV>')"
settings_dump "$work/now.reg"
contains "with the address typed" '"URL"="https://vault.example:8443"' "$work/now.reg"
contains "and the user typed" '"Username"="ann"' "$work/now.reg"
bare --answer "https://vault2.example" --answer "bob" --answer "EU" props '/Lab.<ARV>' > "$work/stdout" 2> "$work/stderr"
settings_dump "$work/now.reg"
contains "Alt+Enter on a session edits its address" '"URL"="https://vault2.example"' "$work/now.reg"
contains "and its user name" '"Username"="bob"' "$work/now.reg"
bare mkdir /Lab > "$work/stdout" 2> "$work/stderr" || true
check "a duplicate session is refused" "failed" "$(result)"
contains "saying so" 'Duplicate session name "Lab"' "$work/stderr"
bare --answer "https://x.example" --answer "" --answer "" mkdir /Field.ARV > /dev/null 2>&1
check "\"X.ARV\" proposes the session X" "1" "$(bare ls / | cut -f1 | grep -cx 'Field.<ARV>')"
bare rm '/Field.<ARV>' > "$work/stdout" 2> "$work/stderr"
check "F8 on a session entry deletes the saved session" "ok 0" "$(result) $(bare ls / | cut -f1 | grep -cx 'Field.<ARV>' || true)"

# A read-only store (machine-wide sessions): refused, the user's file unchanged.
if [[ -z "${host_wine:-}" ]]; then
  cp "$ARCAVEL_REGISTRY_HKCU" "$work/before.reg"
  # The machine's settings as an administrator deploys them (the same values
  # the user has), and one machine-wide session.
  {
    echo "[$machine_settings_key]"
    tr -d '\r' < "$ARCAVEL_REGISTRY_HKCU" | settings_top_values
    echo "[$machine_settings_key\\Sessions\\Central]"
    echo '"URL"="https://central.example"'
  } > "$ARCAVEL_REGISTRY_HKLM"
  bare --answer "https://y.example" --answer "" --answer "" mkdir /Other > "$work/stdout" 2> "$work/stderr" || true
  check "a read-only store refuses a new session" "failed" "$(result)"
  contains "saying so" "Not allowed to add a session here" "$work/stderr"
  check "and the user's settings file is unchanged" "" "$(cmp "$work/before.reg" "$ARCAVEL_REGISTRY_HKCU" 2>&1)"
  rm -f "$ARCAVEL_REGISTRY_HKLM"
fi

# ---- F7 inside the session.
: > "$work/access.log"
fs --answer no --answer no mkdir "$root/Team" > "$work/stdout" 2> "$work/stderr"
check "F7 at the session root: No and No give a shared safe box" "ok" "$(result)"
contains "both questions were asked" "Create Private Safe Box? (Choose No for Shared one)" "$work/stderr"
check "listed at the root" "1" "$(names_in "$root" | grep -cx 'Team (Admin)/')"
# A box of a tree copied from another session comes with its owner's name
# appended ("Moved (Admin)"): the new box is the signed-in user's and is
# listed with that same appendix, not with it twice.
fs --answer no --answer no mkdir "$root/Moved (Admin)" > "$work/stdout" 2> "$work/stderr"
check "a box named as listed elsewhere is created under its own name" "1 0" \
  "$(names_in "$root" | grep -cx 'Moved (Admin)/') $(names_in "$root" | grep -c 'Moved (Admin) (Admin)' || true)"
fs --answer yes --answer yes mkdir "$root/Vaults" > "$work/stdout" 2> "$work/stderr"
check "Yes and Yes give a private group" "ok" "$(result)"
check "listed as a private group" "1" "$(names_in "$root" | grep -c '^Vaults (Admin)')"
fs mkdir "$root/Projects (Admin)/Gamma" > "$work/stdout" 2> "$work/stderr"
check "F7 inside a group creates a box" "ok" "$(result)"
check "without a question" "0" "$(grep -c 'Create' "$work/stderr" || true)"
check "listed in the group" "1" "$(names_in "$root/Projects (Admin)" | grep -c '^Gamma (Admin)/')"
: > "$work/access.log"
fs mkdir "$root/Office (Admin)/Inner" > "$work/stdout" 2> "$work/stderr" || true
check "F7 inside a box is refused" "failed" "$(result)"
contains "with the reason" "It is not possible to create Safe Box of this type in the parent Safe Box." "$work/stderr"
check "and nothing is sent to create it" "0" "$(requests 'POST /safe/boxes/[0-9]+/boxes|POST /safe/boxes')"
fs --answer no --answer no mkdir "$root/Team" > "$work/stdout" 2> "$work/stderr"
check "an existing box name counts as created" "ok" "$(result)"
: > "$work/access.log"
bare mkdir "/Nowhere/Deep" > "$work/stdout" 2> "$work/stderr" && rc=0 || rc=$?
check "a folder in no session is refused (exit 1)" "1" "$rc"
contains "saying so" "no such session: Nowhere" "$work/stderr"
check "and creates nothing" "0" "$(requests 'POST /safe/boxes')"

# ---- F8.
echo "to be deleted" > "$work/gone.txt"
fs --answer 1234 put "$(host_local "$work/gone.txt")" "$root/Team (Admin)/gone.txt" > /dev/null 2>&1
fs rm "$root/Team (Admin)/gone.txt" > "$work/stdout" 2> "$work/stderr"
check "F8 deletes a record" "ok 0" "$(result) $(names_in "$root/Team (Admin)" | grep -cx 'gone.txt' || true)"
: > "$work/access.log"
fs rm "$root/!!__Help & Logout __!!/__Logout Session__" "$root/!!__Help & Logout __!!/__ use F3 to view HELP __" \
  > "$work/stdout" 2> "$work/stderr"
check "the logout and help entries \"delete\" successfully" "ok ok" "$(cut -f1 "$work/stdout" | tr '\n' ' ' | sed 's/ $//')"
check "without a request about them" "0" "$(requests 'DELETE')"
# A box with records goes with one request.
fs --answer 1234 put "$(host_local "$work/gone.txt")" "$root/Team (Admin)/a.txt" > /dev/null 2>&1
fs --answer 1234 put "$(host_local "$work/gone.txt")" "$root/Team (Admin)/b.txt" > /dev/null 2>&1
: > "$work/access.log"
fs rm -r "$root/Team (Admin)" > "$work/stdout" 2> "$work/stderr"
check "F8 on a box removes it" "ok" "$(result)"
check "with one request" "1" "$(requests 'DELETE')"
check "gone from the root" "0" "$(names_in "$root" | grep -c '^Team' || true)"

# Two views of one session in different boxes holding same-named records: a
# delete in one never reaches the other's record.
echo "office copy" > "$work/same.txt"
step fs --answer 1234 put "$(host_local "$work/same.txt")" "$root/Office (Admin)/same.txt"
step fs --answer 1234 put "$(host_local "$work/same.txt")" "$root/Personal (Admin)/same.txt"
printf '%s\n' "ls \"$root/Office (Admin)\"" "ls \"$root/Personal (Admin)\"" "rm \"$root/Office (Admin)/same.txt\"" \
  > "$work/views"
fs run "$work/views" > "$work/stdout" 2> "$work/stderr"
check "the delete went to the path's own box" "0 1" \
  "$(names_in "$root/Office (Admin)" | grep -cx 'same.txt' || true) $(names_in "$root/Personal (Admin)" | grep -cx 'same.txt' || true)"

# A directory removed on its own (as after a move): only when a successful
# read shows it empty.
step fs --answer no --answer no mkdir "$root/Keep"
step fs --answer 1234 put "$(host_local "$work/same.txt")" "$root/Keep (Admin)/left.txt"
fs rmdir "$root/Keep (Admin)" > "$work/stdout" 2> "$work/stderr" || true
check "a box that still holds a record is kept" "failed 1" "$(result) $(names_in "$root" | grep -c '^Keep' || true)"
fs ls "$root/Keep (Admin)" > /dev/null 2>&1
step fs rm "$root/Keep (Admin)/left.txt"
keep_id=$(grep -o '^GET /safe/boxes/[0-9]*/records' "$work/access.log" | tail -1 | cut -d/ -f4)
fault "{\"method\":\"GET\",\"path\":\"safe/boxes/$keep_id/records\",\"status\":500,\"times\":1}"
fs rmdir "$root/Keep (Admin)" > "$work/stdout" 2> "$work/stderr" || true
check "a box whose content cannot be read is kept" "1" "$(names_in "$root" | grep -c '^Keep' || true)"
fs rmdir "$root/Keep (Admin)" > "$work/stdout" 2> "$work/stderr"
check "an empty box goes" "ok 0" "$(result) $(names_in "$root" | grep -c '^Keep' || true)"

checks_done "all management checks passed"
