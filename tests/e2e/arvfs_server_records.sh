#!/usr/bin/env bash
# End to end: what the local vault server holds after the plugin wrote to it
# (not what it lists back): file and certificate records copied in with the
# password typed for them, an overwrite and an edit stored back (the
# record's update, then its content), every record kind copied to another
# server field for field, new boxes and groups; and the main paths against a
# server that answers the other way where a server may (--alternate-answers).
# The same suite runs arvfs.exe under Wine.
# Usage: arvfs_server_records.sh ARVFS PLUGIN DEVSERVER [ARV]
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$3 arv=${4:-}
testlib_work
host_init "$1" "$work"

start() { # NAME OPTION...: a server with its files in the folder NAME
  local name=$1
  shift
  devserver_start "$devserver" "$work/$name" "$@"
}
address() { echo "https://127.0.0.1:$(cat "$work/$1/port")"; }
# The demo vault on "a"; on "b" the same boxes without any record.
echo '{"records": []}' > "$work/empty.json"
start a
start b --data "$work/empty.json"
start c --alternate-answers --max-upload 100
{
  echo "$settings_header"
  echo
  server_session Dev "$work/a" '"Files with Passwords"=dword:00000001'
  server_session Far "$work/b"
  server_session Other "$work/c"
} > "$work/seed.reg"
settings_load "$work/seed.reg"
a=$(address a) b=$(address b) c=$(address c)
L() { host_local "$1"; }
# Signed in as Admin (password demo, access code 1234), then the answers given.
fs() { host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer 1234 "$@" < /dev/null; }
# The same for a command that signs in to two sessions.
fs2() {
  host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer '' --answer '' --answer demo \
    --answer 1234 --answer 1234 "$@" < /dev/null
}
office='/Dev/Office (Admin)'
result() { grep -E $'^(ok|exists|not found|read error|write error|aborted|not supported|failed)\t' "$work/stdout" | cut -f1 | tail -1; }
# fields SERVER NAME FIELD...: the held values, one "FIELD=VALUE" a line.
fields() {
  local server=$1 name=$2 field
  shift 2
  for field in "$@"; do echo "$field=$(held "$server" "$name" "$field")"; done
}

# ---- New records copied in: the secure part holds the stored file's name
# and the password typed for it.
printf -- '-----BEGIN CERTIFICATE-----\nMIIBdGVzdA==\n-----END CERTIFICATE-----\n' > "$work/pwcert.pem"
printf 'the notes\r\n' > "$work/notes.txt"
fs --answer cert-Pa55 put "$(L "$work/pwcert.pem")" "$office/pwcert.pem" > "$work/stdout" 2> "$work/stderr"
check "a certificate is copied in" "ok" "$(result)"
check "the certificate as held: kind, stored file, file password, alias and secret note" \
  $'template=cert\nattributes.file=pwcert.pem\nattributes.filePassword=cert-Pa55\nattributes.alias=\nattributes.sec-note=\nsec-note=' \
  "$(fields "$a" pwcert.pem template attributes.file attributes.filePassword attributes.alias attributes.sec-note sec-note)"
check "the certificate's content as held" "$(cat "$work/pwcert.pem")" "$(held "$a" pwcert.pem content)"
fs --answer note-Pa55 put "$(L "$work/notes.txt")" "$office/notes.txt" > "$work/stdout" 2> "$work/stderr"
check "a file is copied in" "ok" "$(result)"
check "the file as held: kind, stored file and the password as its secret note" \
  $'template=file\nattributes.file=notes.txt\nattributes.sec-note=note-Pa55\nsec-note=note-Pa55' \
  "$(fields "$a" notes.txt template attributes.file attributes.sec-note sec-note)"
if [[ -n "$arv" ]]; then
  ARV_URL=$a ARV_PASSWORD=demo ARV_FILE_PASSWORD=arv-Pa55 "$arv" --insecure --user Admin upload 1 \
    "$work/pwcert.pem" --name arvcert.pem > /dev/null < /dev/null
  check "arv upload of a certificate: the stored file and the file password held" \
    $'template=cert\nattributes.file=pwcert.pem\nattributes.filePassword=arv-Pa55' \
    "$(fields "$a" arvcert.pem template attributes.file attributes.filePassword)"
fi

# ---- An overwrite: the record's update, then its content; its fields and
# its secret note stay (the password typed for the new record is not used).
printf 'the notes, second edition\r\n' > "$work/notes.txt"
: > "$work/a/access.log"
fs --answer other-Pa55 --answer yes put --overwrite "$(L "$work/notes.txt")" "$office/notes.txt" \
  > "$work/stdout" 2> "$work/stderr"
check "an overwrite is stored" "ok" "$(result)"
id=$(held "$a" notes.txt id)
check "the overwrite: the update, then the content" \
  $'PUT /safe/records/'"$id"$' 200\nPOST /safe/records/'"$id"'/upload/file 200' \
  "$(grep -E "^(PUT|POST) /safe/records/$id[ /]" "$work/a/access.log")"
check "the overwrite as held: one update, the new content, the secret note kept" \
  $'updates=1\nattributes.sec-note=note-Pa55\nattributes.file=notes.txt' \
  "$(fields "$a" notes.txt updates attributes.sec-note attributes.file)"
check "the new content held" "$(cat "$work/notes.txt")" "$(held "$a" notes.txt content)"

# ---- An edit stored back in place: the same.
tmp=$(host_tempdir)
mkdir -p "$tmp"
{
  printf 'ls "%s"\n' "$office"
  printf 'open "%s"\n' "$office/notes.txt"
  printf 'get --overwrite "%s" "%s"\n' "$office/notes.txt" "$(L "$tmp/notes.txt")"
  printf 'system echo EDITED> %s\n' "$(L "$tmp/notes.txt")"
  printf 'put --overwrite "%s" "%s"\n' "$(L "$tmp/notes.txt")" "$office/notes.txt"
} > "$work/edit"
: > "$work/a/access.log"
fs run "$work/edit" > "$work/stdout" 2> "$work/stderr"
check "an edit stored back: the update, then the content" \
  $'PUT /safe/records/'"$id"$' 200\nPOST /safe/records/'"$id"'/upload/file 200' \
  "$(grep -E "^(PUT /safe/records/$id |POST /safe/records/$id/upload)" "$work/a/access.log")"
check "the edit as held: a second update, the edited text" $'updates=2\ncontent=EDITED' \
  "$(fields "$a" notes.txt updates content | tr -d '\r' | sed '/^$/d')"

# ---- Every kind copied to another server: the fields that make the
# record arrive as they are held at the source.
{
  printf 'cp "%s" "%s"\n' "$office/mail.account" '/Far/Office (Admin)/mail.account'
  printf 'cp "%s" "%s"\n' "$office/vpn.secretaccount" '/Far/Office (Admin)/vpn.secretaccount'
  printf 'cp "%s" "%s"\n' "$office/contract.txt" '/Far/Office (Admin)/contract.txt'
  printf 'cp "%s" "%s"\n' '/Dev/Projects (Admin)/Alpha (Admin)/server key.pem' \
    '/Far/Projects (Admin)/Alpha (Admin)/server key.pem'
  printf 'cp "%s" "%s"\n' '/Dev/Projects (Admin)/Alpha (Admin)/Visa.creditcard' \
    '/Far/Projects (Admin)/Alpha (Admin)/Visa.creditcard'
} > "$work/copies"
fs2 run "$work/copies" > "$work/stdout" 2> "$work/stderr"
check "five kinds copied" "5" "$(grep -c $'^ok\t' "$work/stdout" || true)"
kinds=(
  "mail|template name description tags site launcher loginName serverAddress password passwordRe"
  "vpn|template name description site attributes.sec-loginName attributes.sec-serverAddress attributes.sec-note password"
  "contract|template name description attributes.file attributes.sec-note content"
  "server key|template name attributes.alias attributes.file attributes.filePassword attributes.sec-note content"
  "Visa|template name description attributes.number attributes.expiration attributes.cvv attributes.pin attributes.sec-note"
)
for kind in "${kinds[@]}"; do
  name=${kind%%|*}
  read -r -a list <<< "${kind#*|}"
  check "copied to another server, held as at the source: $name" "$(fields "$a" "$name" "${list[@]}")" \
    "$(fields "$b" "$name" "${list[@]}")"
done
check "the copy's secret note also at the top" "limit 5000" "$(held "$b" Visa sec-note)"

# ---- A session's name typed in another letter case: every operation
# reaches the session (not only the listing).
printf 'lower case\r\n' > "$work/case.txt"
{
  echo 'ls "/dev/Office (Admin)"'
  echo "get \"/dev/Office (Admin)/contract.txt\" \"$(L "$work/contract-case.txt")\""
  echo "put \"$(L "$work/case.txt")\" \"/dev/Office (Admin)/case.txt\""
} > "$work/case"
fs --answer '' run "$work/case" > "$work/stdout" 2> "$work/stderr" || true
check "another letter case: copied out and in" "2" "$(grep -cE $'^ok\t' "$work/stdout" || true)"
check "another letter case: the record held" "lower case" "$(held "$a" case.txt content | tr -d '\r')"
fs rm "/dev/Office (Admin)/case.txt" > "$work/stdout" 2> "$work/stderr" || true
check "another letter case: deleted" "<no record>" "$(held "$a" case.txt template)"

# ---- New boxes and groups as held.
# Signed in (no access code asked), then the two questions: a group? private?
mk() { host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer "$1" --answer "$2" mkdir "$3" < /dev/null; }
mk no no '/Dev/Archive' > /dev/null 2>&1
mk yes no '/Dev/Shelf' > /dev/null 2>&1
curl -sk "$a/__control/records" | python3 -c '
import json, sys
for b in json.load(sys.stdin)["boxes"]:
    if b["name"] in ("Archive", "Shelf"): print(b["name"], b["type"], b["privateBox"], b["parentId"])
' > "$work/box"
check "a new box and a new group as held" $'Archive SAFEBOX False 0\nShelf SAFEBOX_GROUP False 0' "$(cat "$work/box")"

# ---- The other readings: a group's list holding the group, errors as
# text (a missing access code answered 400 is met in arvfs_dialogs.sh,
# where the code runs out while a record dialog is open).
{
  echo 'ls "/Other/Projects (Admin)"'
  echo 'get "/Other/Office (Admin)/contract.txt" '"\"$(L "$work/contract.txt")\""
} > "$work/other"
host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer '' --answer 1234 run "$work/other" \
  > "$work/stdout" 2> "$work/stderr" < /dev/null
check "other readings: a group lists its boxes, not itself" $'Alpha (Admin)/\nBeta (alice)/' \
  "$(grep -E '^(Alpha|Beta|Projects)' "$work/stdout" | cut -f1)"
check "other readings: an empty access code is asked again" "ok" "$(result)"
check "other readings: the file arrived" "ARCAVEL DEMO CONTRACT" "$(head -1 "$work/contract.txt" | tr -d '\r')"
head -c 200 /dev/urandom > "$work/big.bin"
host_run --plugin "$plugin" --answer '' --answer '' --answer demo --answer 1234 \
  put "$(L "$work/big.bin")" '/Other/Office (Admin)/big.bin' > "$work/stdout" 2> "$work/stderr" < /dev/null || true
check "other readings: a file over the limit is refused" "write error" "$(result)"
check "other readings: and no half record stays" "<no record>" "$(held "$c" big.bin template)"

checks_done "all checks passed"
