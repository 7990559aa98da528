#!/usr/bin/env bash
# End to end: copies, moves and renames inside the plugin (arvfs cp/mv)
# against two local vault servers: refused within one session, a rename
# through a second session of the same server, a copy to another server's
# same-named box that really writes there, overwriting in place only a record
# of the same kind, and a session entry into a box and back into the sessions
# folder. The same suite runs arvfs.exe under Wine.
# Usage: arvfs_renmov.sh ARVFS PLUGIN DEVSERVER
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$3
testlib_work
host_init "$1" "$work"

# Two servers, each with its files in a folder of its name.
devserver_start "$devserver" "$work/a"
devserver_start "$devserver" "$work/b"
{
  echo "$settings_header"
  echo
  server_session Dev "$work/a"
  server_session Dev2 "$work/a"
  server_session Far "$work/b"
} > "$work/seed.reg"
settings_load "$work/seed.reg"
# Sessions sign in as Admin (password demo, access code 1234): fs for a
# command that reaches one session, fs2 for one that signs in to two.
fs() { host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer 1234 "$@" < /dev/null; }
fs2() {
  host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer '' --answer '' --answer demo \
    --answer 1234 --answer 1234 "$@" < /dev/null
}
names_in() { fs ls "$1" 2> /dev/null | cut -f1; }
result() { grep -E $'^(ok|exists|not found|read error|write error|aborted|not supported|failed)\t' "$work/stdout" | cut -f1 | tail -1; }
office='Office (Admin)'

# ---- Within one session: refused with the reason.
fs2 mv "/Dev/$office/contract.txt" "/Dev/Personal (Admin)/contract.txt" > "$work/stdout" 2> "$work/stderr" || true
check "a move within one session is refused" "aborted" "$(result)"
contains "with the reason" "Cannot copy/move files in the same session. Use a different session that has the same URL." \
  "$work/stderr"
check "and the record stays" "1" "$(names_in "/Dev/$office" | grep -cx contract.txt)"

# ---- To another server's box of the same name: the record is written there.
echo "only on the first server" > "$work/unique.txt"
fs put "$(host_local "$work/unique.txt")" "/Dev/$office/unique.txt" > /dev/null 2>&1
fs2 cp "/Dev/$office/unique.txt" "/Far/$office/unique.txt" > "$work/stdout" 2>&1 || true
check "a copy to another server's same-named box" "ok" "$(result)"
check "is listed there" "1" "$(names_in "/Far/$office" | grep -cx unique.txt)"
fs get "/Far/$office/unique.txt" "$(host_local "$work/unique.back")" > /dev/null 2>&1
check "with the record's content" "only on the first server" "$(tr -d '\r' < "$work/unique.back")"
# Again: the host's overwrite question, then the same record updated.
fs2 cp "/Dev/$office/unique.txt" "/Far/$office/unique.txt" > "$work/stdout" 2>&1 || true
check "a copy onto an existing record is reported to the host" "exists" "$(result)"
: > "$work/b/access.log"
fs2 cp --overwrite "/Dev/$office/unique.txt" "/Far/$office/unique.txt" > "$work/stdout" 2>&1 || true
check "overwrite answered: updated" "ok" "$(result)"
check "in place (no record added)" "0" "$(grep -c '^POST /safe/boxes/[0-9]*/records 200' "$work/b/access.log" || true)"
check "one record of the name" "1" "$(names_in "/Far/$office" | grep -cx unique.txt)"

# ---- A copy to another name is stored under that name (an account by its
# name without the kind's suffix), whatever the target holds of the source's.
fs2 cp "/Dev/$office/unique.txt" "/Far/$office/other-name.txt" > "$work/stdout" 2>&1 || true
check "a copy to another name" "ok" "$(result)"
check "is listed under that name" "1" "$(names_in "/Far/$office" | grep -cx other-name.txt)"
fs2 cp "/Dev/$office/mail.account" "/Far/Personal (Admin)/mail-copy.account" > "$work/stdout" 2>&1 || true
check "an account copied to another name" "ok mail-copy.account" \
  "$(result) $(names_in "/Far/Personal (Admin)" | grep -x 'mail-copy.account')"

# ---- Overwriting is only for a record of the same kind: the second server
# gets an account "shared" (an account handed over as JSON, renamed), the
# first a file "shared".
tmp=$(host_tempdir)
mkdir -p "$tmp"
fs get "/Far/$office/mail.account" "$(host_local "$tmp/account.TMP")" > /dev/null 2>&1
sed -i 's/"name":"mail"/"name":"shared"/' "$tmp/account.TMP"
fs put "$(host_local "$tmp/account.TMP")" "/Far/$office/shared.account" > /dev/null 2>&1
echo "a file named like the account" > "$work/shared"
fs put "$(host_local "$work/shared")" "/Dev/$office/shared" > /dev/null 2>&1
fs2 cp --overwrite "/Dev/$office/shared" "/Far/$office/shared" > "$work/stdout" 2>&1 || true
check "a copy onto a record of another kind fails" "write error" "$(result)"
check "and the account stays an account" "1 0" \
  "$(names_in "/Far/$office" | grep -cx shared.account) $(names_in "/Far/$office" | grep -cx shared || true)"

# ---- A rename through a second session of the same server.
fs2 mv "/Dev/$office/mail.account" "/Dev2/$office/post.account" > "$work/stdout" 2>&1 || true
check "a rename through a second session" "ok" "$(result)"
check "the record has its new name" "post.account 0" \
  "$(names_in "/Dev/$office" | grep -x 'post.account') $(names_in "/Dev/$office" | grep -cx mail.account || true)"
fs2 mv "/Dev/$office/post.account" "/Dev2/$office/post.txt" > "$work/stdout" 2>&1 || true
check "a change of extension only is ignored" "ok post.account" "$(result) $(names_in "/Dev/$office" | grep '^post')"

# ---- A session entry into a box, and the file back into the sessions folder.
fs cp '/Dev.<ARV>' "/Far/$office/Dev.ARV" > "$work/stdout" 2>&1 || true
check "a session entry into a box" "ok" "$(result)"
check "becomes the file record Dev.ARV" "1" "$(names_in "/Far/$office" | grep -cx Dev.ARV)"
fs cp "/Far/$office/Dev.ARV" '/Copied.ARV' > "$work/stdout" 2>&1 || true
check "the session file back into the sessions folder" "ok" "$(result)"
check "is a session" "1" "$(fs ls / 2> /dev/null | cut -f1 | grep -cx 'Copied.<ARV>')"
settings_dump "$work/now.reg"
contains "reaching the first server" "127.0.0.1:$(cat "$work/a/port")" "$work/now.reg"

checks_done "all copy/move checks passed"
