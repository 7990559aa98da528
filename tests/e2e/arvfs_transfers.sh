#!/usr/bin/env bash
# End to end: records copied out and files copied in through the plugin, as
# a file manager does it (arvfs), against the local vault server: byte-exact
# downloads and round trips, existing targets, refused kinds, name clashes,
# size limits, moves whose server delete fails, the operation report, edits
# stored back in place or as new versions, records handed between panels as
# JSON, and session files. The same suite runs arvfs.exe under Wine.
# Usage: arvfs_transfers.sh ARVFS PLUGIN DEVSERVER
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$3
testlib_work
host_init "$1" "$work"

devserver_start "$devserver" "$work" --max-upload 4000000

# seed USER [LINE]: the settings hold the session "Dev" for USER.
seed() { session_load Dev "$url" "$1" "$pin" ${2:+"$2"}; }
# Signed in as Admin (password demo, access code 1234).
fs() { host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer 1234 "$@" < /dev/null; }
L() { host_local "$1"; }
office='/Dev/Office (Admin)'
names_in() { fs ls "$1" 2> /dev/null | cut -f1; }
fault() { curl -sk -X POST "$url/__control/faults" -d "$1" > /dev/null; }
uploads_to() { grep -c "^POST /safe/records/$1/upload/file " "$work/access.log" || true; }
mkdir -p "$work/out" "$work/upload"
seed Admin

# ---- Records out: the stored bytes, byte for byte.
fs get "$office/contract.txt" "$(L "$work/out/contract.txt")" > "$work/stdout" 2> "$work/stderr"
check "a file record is copied out" "ok" "$(cut -f1 "$work/stdout")"
check "its bytes are the stored ones" "91 ARCAVEL DEMO CONTRACT" \
  "$(stat -c %s "$work/out/contract.txt") $(head -1 "$work/out/contract.txt" | tr -d '\r')"
fs get '/Dev/Projects (Admin)/Alpha (Admin)/server key.pem' "$(L "$work/out/server key.pem")" > "$work/stdout" 2> "$work/stderr"
check "a certificate record is copied out" "ok" "$(cut -f1 "$work/stdout" | head -1)"
check "as its stored PEM file" "-----BEGIN" "$(head -c 10 "$work/out/server key.pem")"

# ---- An existing target: asked (the host's question), kept, or replaced.
echo "the user's own file" > "$work/out/contract.txt"
fs get "$office/contract.txt" "$(L "$work/out/contract.txt")" > "$work/stdout" 2> "$work/stderr" || true
check "an existing target is reported to the host" "exists" "$(cut -f1 "$work/stdout" | tail -1)"
check "and kept" "the user's own file" "$(cat "$work/out/contract.txt")"
fs get --overwrite "$office/contract.txt" "$(L "$work/out/contract.txt")" > "$work/stdout" 2> "$work/stderr"
check "replaced after the overwrite answer" "91" "$(stat -c %s "$work/out/contract.txt")"

# ---- A download cut off halfway: nothing under the target's name, no
# temporary file left, an existing target untouched.
head -c 2000000 /dev/urandom > "$work/upload/cut.bin"
fs put "$(L "$work/upload/cut.bin")" "$office/cut.bin" > /dev/null 2>&1
cut_id=$(grep -o '^POST /safe/records/[0-9]*/upload/file 200' "$work/access.log" | tail -1 | cut -d/ -f4)
rm -rf "$work/cut"; mkdir -p "$work/cut"
fault "{\"method\":\"POST\",\"path\":\"safe/records/$cut_id/download/file\",\"dropAfter\":500000,\"times\":1}"
fs get "$office/cut.bin" "$(L "$work/cut/cut.bin")" > "$work/stdout" 2> "$work/stderr" || true
check "a download cut off fails" "read error" "$(cut -f1 "$work/stdout" | tail -1)"
check "and leaves nothing in the folder" "" "$(ls -A "$work/cut")"
echo "the user's file" > "$work/cut/cut.bin"
fault "{\"method\":\"POST\",\"path\":\"safe/records/$cut_id/download/file\",\"dropAfter\":500000,\"times\":1}"
fs get --overwrite "$office/cut.bin" "$(L "$work/cut/cut.bin")" > "$work/stdout" 2> "$work/stderr" || true
check "a cut-off download over an existing file keeps the file" "the user's file" "$(cat "$work/cut/cut.bin")"
check "with nothing beside it" "cut.bin" "$(ls -A "$work/cut")"

# ---- A server that sends more than the file or announces another length:
# the copy fails at once, the user's file stays, nothing is left beside it,
# and the reason is told (the host's log).
contract_id=$(grep -o '^POST /safe/records/[0-9]*/download/file 200' "$work/access.log" | head -1 | cut -d/ -f4)
for rule in '"framing":"endless"' '"statedLength":5' '"statedLength":1000000'; do
  rm -rf "$work/bound"; mkdir -p "$work/bound"
  echo "the user's file" > "$work/bound/contract.txt"
  fault "{\"method\":\"POST\",\"path\":\"safe/records/$contract_id/download/file\",\"times\":1,$rule}"
  start=$(date +%s)
  fs get --overwrite "$office/contract.txt" "$(L "$work/bound/contract.txt")" > "$work/stdout" 2> "$work/stderr" || true
  took=$(( $(date +%s) - start ))
  check "$rule: the copy fails" "read error" "$(cut -f1 "$work/stdout" | tail -1)"
  check "$rule: at once" "yes" "$([[ $took -lt 30 ]] && echo yes || echo no)"
  check "$rule: the user's file stays, nothing beside it" "the user's file contract.txt" \
    "$(cat "$work/bound/contract.txt") $(ls -A "$work/bound")"
  contains "$rule: the reason is told" "the file's 91 bytes" "$work/stderr"
done

# ---- Accounts are no local files.
fs get "$office/mail.account" "$(L "$work/out/mail.account")" > "$work/stdout" 2> "$work/stderr" || true
# Double Commander's plugin (Linux) says "not supported", Total Commander's
# (the Windows DLL) a read error.
if [[ -n "${host_wine:-}" ]]; then refused="read error"; else refused="not supported"; fi
check "an account is refused as a local file, as the host kind expects" "$refused" "$(cut -f1 "$work/stdout" | tail -1)"
check "and nothing is written" "no" "$([[ -e "$work/out/mail.account" ]] && echo yes || echo no)"

# ---- A 3 MB random file in and out again.
head -c 3000000 /dev/urandom > "$work/random.bin"
fs put "$(L "$work/random.bin")" "$office/random.bin" > "$work/stdout" 2> "$work/stderr"
check "a 3 MB file is stored" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "listed with its size" "3000000" "$(fs ls "$office" 2> /dev/null | grep -P '^random.bin\t' | cut -f2)"
fs get "$office/random.bin" "$(L "$work/out/random.bin")" > /dev/null 2>&1
check "round trip byte-identical" "" "$(cmp "$work/random.bin" "$work/out/random.bin" 2>&1)"
first_id=$(grep -o "^POST /safe/records/[0-9]*/upload/file 200" "$work/access.log" | tail -1 | cut -d/ -f4)

# ---- A name clash: the host's question; overwrite keeps the record, new bytes.
head -c 20000 /dev/urandom > "$work/random2.bin"
cp "$work/random2.bin" "$work/upload/random.bin" 2> /dev/null || { mkdir -p "$work/upload"; cp "$work/random2.bin" "$work/upload/random.bin"; }
fs put "$(L "$work/upload/random.bin")" "$office/random.bin" > "$work/stdout" 2> "$work/stderr" || true
check "a clash is reported to the host" "exists" "$(cut -f1 "$work/stdout" | tail -1)"
fs put --overwrite "$(L "$work/upload/random.bin")" "$office/random.bin" > "$work/stdout" 2> "$work/stderr"
check "overwrite answered: stored" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "one record of the name" "1" "$(names_in "$office" | grep -cx 'random.bin')"
check "the same record got the new bytes" "2" "$(uploads_to "$first_id")"
fs get --overwrite "$office/random.bin" "$(L "$work/out/random.bin")" > /dev/null 2>&1
check "and they are the new file's" "" "$(cmp "$work/random2.bin" "$work/out/random.bin" 2>&1)"

# ---- Too big for the server: no half record is left.
head -c 5000000 /dev/zero > "$work/big.iso"
fs put "$(L "$work/big.iso")" "$office/big.iso" > "$work/stdout" 2> "$work/stderr" || true
check "a file the server finds too big fails" "write error" "$(cut -f1 "$work/stdout" | tail -1)"
check "no half record stays" "0" "$(names_in "$office" | grep -cx 'big.iso' || true)"

# ---- Too long a name: shortened and stored.
long=$(printf 'n%.0s' $(seq 300)).txt
echo "long" > "$work/upload/long.txt"
fs put "$(L "$work/upload/long.txt")" "$office/$long" > "$work/stdout" 2> "$work/stderr" || true
check "a name the server finds too long is shortened and stored" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "to 254 characters, the extension kept" "254 .txt" \
  "$(names_in "$office" | grep '^nnnn' | awk '{print length($0), substr($0, length($0) - 3)}')"

# ---- A move out whose server delete fails: the record stays, the report says so.
fs put "$(L "$work/random2.bin")" "$office/keep.bin" > /dev/null 2>&1
fs put "$(L "$work/random2.bin")" "$office/go.bin" > /dev/null 2>&1
fault '{"method":"DELETE","status":403,"body":"{\"msg\":[{\"severity\":\"ERROR\",\"message\":\"Not allowed\",\"translationKey\":\"record.delete.forbidden\"}]}","times":1}'
rm -rf "$work/moved"; mkdir -p "$work/moved"
fs cpout --move "$office/keep.bin" "$office/go.bin" "$(L "$work/moved")" > "$work/stdout" 2> "$work/move.err" || true
check "a move whose delete fails: the item fails" "failed ok" \
  "$(cut -f1 "$work/stdout" | sed 's/read error/failed/' | tr '\n' ' ' | sed 's/ $//')"
check "its record stays in the box" "1" "$(names_in "$office" | grep -cx 'keep.bin')"
check "the other record left the box" "0" "$(names_in "$office" | grep -cx 'go.bin' || true)"
contains "one report: titled" "Copy/Move Result" "$work/move.err"
contains "one report: the counts" "Copied Files/Records:  1" "$work/move.err"
contains "one report: the errors" "File/Record Errors:  1" "$work/move.err"
contains "one report: the line of the failed delete" "[MOVE DEL] " "$work/move.err"
check "one report: only this operation's line" "1" "$(grep -c '\[[A-Z ]*\] ' "$work/move.err")"

# ---- A move in deletes the user's file, never overwrites it: another link
# to the same file keeps its content; a file whose delete is refused keeps
# its content and the item fails.
rm -rf "$work/movein"; mkdir -p "$work/movein"
printf 'precious content\n' > "$work/movein/linked.txt"
ln "$work/movein/linked.txt" "$work/movein/other-link.txt"
fs put --move "$(L "$work/movein/linked.txt")" "$office/linked.txt" > "$work/stdout" 2> "$work/stderr"
check "a move in of a hard-linked file is stored" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "its name is gone" "no" "$([[ -e "$work/movein/linked.txt" ]] && echo yes || echo no)"
check "the other link keeps the content" "precious content" "$(cat "$work/movein/other-link.txt")"
printf 'stays put\n' > "$work/movein/locked.txt"
# A delete the system refuses: a read-only file for Windows (Wine takes the
# attribute from the write permission), a folder whose entries cannot change
# on Linux.
if [[ -n "${host_wine:-}" ]]; then
  chmod a-w "$work/movein/locked.txt"
  locked=yes
elif chattr +i "$work/movein" 2> /dev/null; then
  locked=yes
else
  locked=
  echo "skip: chattr +i is not possible here (the refused delete is covered by the unit tests)"
fi
if [[ -n "$locked" ]]; then
  fs put --move "$(L "$work/movein/locked.txt")" "$office/locked.txt" > "$work/stdout" 2> "$work/stderr" || true
  chattr -i "$work/movein" 2> /dev/null || true
  chmod u+w "$work/movein/locked.txt"
  check "a move in whose local delete is refused fails the item" "write error" "$(cut -f1 "$work/stdout" | tail -1)"
  check "and the file keeps its content" "stays put" "$(cat "$work/movein/locked.txt")"
  contains "the user is told the file stayed" "could not be deleted" "$work/stderr"
fi

# ---- On Linux "\" is an ordinary name character: a name keeps it through
# the round trip local -> vault -> local (Windows names cannot hold it).
if [[ -z "${host_wine:-}" ]]; then
  printf 'odd content\n' > "$work/movein/odd name \\ back.txt"
  fs cpin "$work/movein/odd name \\ back.txt" "$office" > "$work/stdout" 2> "$work/stderr"
  check "a name with a backslash is stored" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
  check "and listed whole" "1" "$(names_in "$office" | grep -cxF 'odd name \ back.txt')"
  rm -rf "$work/odd"; mkdir -p "$work/odd"
  fs cpout "$office/odd name \\ back.txt" "$work/odd" > "$work/stdout" 2> "$work/stderr"
  check "and copied out under the same name" "odd content" "$(cat "$work/odd/odd name \\ back.txt" 2>&1)"
  fs mkdir '/Dev/we\ird' > "$work/stdout" 2> "$work/stderr" < /dev/null || true
  check "a box with a backslash in its name is made" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
  check "and listed whole" "1" "$(names_in /Dev | grep -cxF 'we\ird (Admin)/')"
fi

# ---- Edit round trip in one load: Enter, the host's download into the
# temporary folder, the user's editor, the host's upload.
tmp=$(host_tempdir)
mkdir -p "$tmp"
# edit_script NAME LOCAL TEXT: the script of one edit of NAME in the office box.
edit_script() {
  printf 'ls "%s"\n' "$office"
  printf 'open "%s"\n' "$office/$1"
  printf 'get --overwrite "%s" "%s"\n' "$office/$1" "$(L "$2")"
  printf 'system echo %s> %s\n' "$3" "$(L "$2")"
  printf 'put --overwrite "%s" "%s"\n' "$(L "$2")" "$office/$1"
}
edit_script contract.txt "$tmp/contract.txt" "EDITED CONTRACT" > "$work/edit"
: > "$work/access.log"
fs run "$work/edit" > "$work/stdout" 2> "$work/stderr"
check "Enter on a file: the host opens it" "1" "$(grep -cx 'the host opens it' "$work/stdout")"
check "edit: downloaded and stored back" "ok ok" "$(grep -E '^(ok|exists|read error|write error)' "$work/stdout" | cut -f1 | tr '\n' ' ' | sed 's/ $//')"
check "edit: the record is updated in place (no new record)" "0" "$(grep -c '^POST /safe/boxes/[0-9]*/records ' "$work/access.log" || true)"
check "edit: its content was uploaded once" "1" "$(grep -c '^POST /safe/records/[0-9]*/upload/file 200' "$work/access.log" || true)"
fs get --overwrite "$office/contract.txt" "$(L "$work/out/contract.txt")" > /dev/null 2>&1
check "edit: the record holds the edited text" "EDITED CONTRACT" "$(tr -d '\r' < "$work/out/contract.txt")"
check "edit: the temporary copy is overwritten before the host deletes it" "U" \
  "$(tr -d '\n' < "$tmp/contract.txt" | fold -w1 | sort -u | tr -d '\n')"

# ---- Versions: an edit of report_ver_3.docx adds report_ver_5.docx when 4 exists.
seed Admin '"Versions"=dword:00000002'
echo "three" > "$work/upload/report_ver_3.docx"
echo "four" > "$work/upload/report_ver_4.docx"
fs cpin "$(L "$work/upload/report_ver_3.docx")" "$(L "$work/upload/report_ver_4.docx")" "$office" > /dev/null 2>&1
edit_script report_ver_3.docx "$tmp/report_ver_3.docx" "three edited" > "$work/edit"
fs run "$work/edit" > "$work/stdout" 2> "$work/stderr"
check "versions: the edit is stored" "ok" "$(grep -E '^(ok|exists|write error)' "$work/stdout" | cut -f1 | tail -1)"
check "versions: report_ver_5.docx is added, 3 and 4 stay" $'report_ver_3.docx\nreport_ver_4.docx\nreport_ver_5.docx' \
  "$(names_in "$office" | grep '^report_ver_')"

# ---- Daily versions of a user whose name has "_": the second save of the day
# finds today's version and asks; a few requests, never an endless retry.
seed jo_smith '"Versions"=dword:00000001'
jo() { host_run --plugin "$plugin" --answer '' --answer '' --answer smith --answer 2468 "$@" < /dev/null; }
echo "plan" > "$work/upload/plan.xlsx"
jo put "$(L "$work/upload/plan.xlsx")" "$office/plan.xlsx" > /dev/null 2>&1
today=$(date +%y%m%d)
edit_script plan.xlsx "$tmp/plan.xlsx" "first" > "$work/edit"
jo run "$work/edit" > /dev/null 2>&1
jo_names() { jo ls "$office" 2> /dev/null | cut -f1; }
check "daily: the first save adds today's version" "plan_ver_${today}_jo_smith_SYSTEM.xlsx" \
  "$(jo_names | grep '^plan_ver_')"
: > "$work/access.log"
edit_script plan.xlsx "$tmp/plan.xlsx" "second" > "$work/edit"
timeout 60 bash -c "$(declare -f host_run jo); $(declare -p host_arvfs host_work host_wine plugin 2> /dev/null); jo run '$work/edit'" \
  > "$work/stdout" 2> "$work/stderr" && rc=0 || rc=$?
check "daily: the second save ends (no endless retry)" "0" "$rc"
check "daily: a few requests" "1" "$(( $(grep -c '^POST /safe/boxes/[0-9]*/records ' "$work/access.log" || true) <= 3 ? 1 : 0 ))"
check "daily: still one version of today" "1" "$(jo_names | grep -c '^plan_ver_' || true)"
seed Admin

# ---- Between two panels of the plugin (the host's ".TMP" file): any record
# travels whole as JSON, and the temporary file is wiped.
fs get "$office/mail.account" "$(L "$tmp/mail.TMP")" > "$work/stdout" 2> "$work/stderr"
check "inter-plugin: an account goes out as JSON" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
contains "inter-plugin: with its password" "Mail-Pa55" "$tmp/mail.TMP"
fs put "$(L "$tmp/mail.TMP")" '/Dev/Personal (Admin)/mail.account' > "$work/stdout" 2> "$work/stderr"
check "inter-plugin: it comes in as an account" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "inter-plugin: listed in the other box" "1" "$(names_in '/Dev/Personal (Admin)' | grep -cx 'mail.account')"
check "inter-plugin: the temporary file is wiped" "U" "$(fold -w1 < "$tmp/mail.TMP" | sort -u | tr -d '\n')"
fs get '/Dev/Personal (Admin)/mail.account' "$(L "$tmp/again.TMP")" > /dev/null 2>&1
contains "inter-plugin: the copy keeps the password" "Mail-Pa55" "$tmp/again.TMP"
printf 'my own notes\n' > "$tmp/notes.tmp"
fs put "$(L "$tmp/notes.tmp")" "$office/notes.tmp" > "$work/stdout" 2> "$work/stderr"
check "a plain .tmp file of the user is stored as a file" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "and left intact" "my own notes" "$(cat "$tmp/notes.tmp")"

# ---- Session files: a session entry out, a session file in.
fs get '/Dev.<ARV>' "$(L "$work/out/Dev.ARV")" > "$work/stdout" 2> "$work/stderr"
check "a session entry goes out as a session file" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
contains "with the session's address" "127.0.0.1:$port" "$work/out/Dev.ARV"
cp "$work/out/Dev.ARV" "$work/upload/Lab.ARV"
fs put "$(L "$work/upload/Lab.ARV")" '/Lab.ARV' > "$work/stdout" 2> "$work/stderr"
check "a session file comes in as a session" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "listed in the sessions folder" "1" "$(names_in / | grep -cx 'Lab.<ARV>')"
echo "not a session" > "$work/upload/text.txt"
fs put "$(L "$work/upload/text.txt")" '/text.txt' > "$work/stdout" 2> "$work/stderr" || true
check "a text file is no session" "read error" "$(cut -f1 "$work/stdout" | tail -1)"

fs get --move '/Lab.<ARV>' "$(L "$work/out/Lab.ARV")" > "$work/stdout" 2> "$work/stderr"
check "moving a session entry out removes the session" "ok 0" \
  "$(cut -f1 "$work/stdout" | tail -1) $(names_in / | grep -cx 'Lab.<ARV>' || true)"

# ---- The help pages: the sessions folder's, and the help folder's for viewing only.
fs get '/__ use F3 to view HELP __' "$(L "$work/out/help1.txt")" > "$work/stdout" 2> "$work/stderr"
check "the help entry gives the help page" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
check "of the help page's size" "$(fs ls / 2> /dev/null | grep -P '^__ use F3' | cut -f2)" "$(stat -c %s "$work/out/help1.txt")"
fs ls "/Dev/!!__Help & Logout __!!" > /dev/null 2>&1
fs get "/Dev/!!__Help & Logout __!!/__ use F3 to view HELP __" "$(L "$tmp/help2.txt")" > "$work/stdout" 2> "$work/stderr"
check "the session's help page is viewed from the temporary folder" "ok" "$(cut -f1 "$work/stdout" | tail -1)"
fs get "/Dev/!!__Help & Logout __!!/__ use F3 to view HELP __" "$(L "$work/out/help2.txt")" > "$work/stdout" 2> "$work/stderr" || true
check "but not copied elsewhere" "not supported" "$(cut -f1 "$work/stdout" | tail -1)"

checks_done "all transfer checks passed"
