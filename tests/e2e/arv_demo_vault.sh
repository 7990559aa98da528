#!/usr/bin/env bash
# End to end: arv against the demo vault of the local server.
# Usage: arv_demo_vault.sh ARV DEVSERVER
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
arv=$1 devserver=$2
testlib_work
devserver_start "$devserver" "$work"
export ARV_URL=$url
admin() { ARV_PASSWORD=demo "$arv" --user Admin --insecure "$@" < /dev/null; }

check "boxes" $'1\tbox\tOffice\n2\tgroup\tProjects\n5\tbox\tPersonal\n6\tbox\tShared' "$(admin boxes)"
check "boxes of a group" $'3\tbox\tAlpha\n4\tbox\tBeta' "$(admin boxes 2)"
check "records" "10 account mail" "$(admin records 1 | head -1 | cut -f1-3 | tr '\t' ' ')"
check "show prints the password after the access code" "password = Mail-Pa55" \
  "$(ARV_ACCESS_CODE=1234 admin show 10 | grep '^password =')"
set +e
admin show 10 > /dev/null 2> "$work/err"; rc=$?
ARV_ACCESS_CODE=0000 admin show 10 > /dev/null 2> "$work/err2"; rc2=$?
ARV_PASSWORD=wonder "$arv" --user alice --insecure boxes < /dev/null > /dev/null 2> "$work/err3"; rc3=$?
ARV_PASSWORD=nope "$arv" --user Admin --insecure boxes < /dev/null > /dev/null 2> "$work/err4"; rc4=$?
"$arv" --user Admin boxes < /dev/null > /dev/null 2> "$work/err5"; rc5=$?
set -e
check "show without an access code fails" "1" "$rc"
check "show with a wrong access code fails" "1" "$rc2"
check "alice needs the second factor" "1" "$rc3"
check "a wrong password fails" "1" "$rc4"
check "the wrong password is explained" "1" "$(grep -c 'Sign-in failed' "$work/err4")"
check "the self-signed certificate is refused without --insecure" "1" "$rc5"
check "alice with the second factor" "Office" "$(ARV_PASSWORD=wonder ARV_SECOND_FACTOR=123456 "$arv" --user alice --insecure boxes < /dev/null | head -1 | cut -f3)"

ARV_ACCESS_CODE=1234 admin download 12 "$work/contract.txt"
check "download of the demo file" "ARCAVEL DEMO CONTRACT" "$(head -1 "$work/contract.txt" | tr -d '\r')"
head -c 3000000 /dev/urandom > "$work/random.bin"
id=$(ARV_ACCESS_CODE=1234 admin upload 1 "$work/random.bin" --name random)
ARV_ACCESS_CODE=1234 admin download "$id" "$work/random.back"
check "upload then download round-trips byte for byte" "same" "$(cmp -s "$work/random.bin" "$work/random.back" && echo same)"
set +e
ARV_ACCESS_CODE=1234 admin upload 1 "$work/random.bin" --name random > /dev/null 2> "$work/err6"; rc6=$?
set -e
check "a duplicate name is refused" "1" "$(grep -c 'file.duplicate\|already exists' "$work/err6")"
box=$(admin mkbox 0 Scratch --private)
check "mkbox then rmbox" "0" "$(admin rmbox "$box"; echo $?)"
check "rm of a record" "0" "$(ARV_ACCESS_CODE=1234 admin rm "$id"; echo $?)"
check "status needs no sign-in" "Arcavel" "$("$arv" --insecure status | grep product | cut -f2)"

# Account self-service.
anon() { "$arv" --insecure "$@" < /dev/null; }
check "gen-password gives 16 characters" "16" "$(anon gen-password | tr -d '\n' | wc -c)"
check "gen-password of an access code for an invitation" "6" \
  "$(anon gen-password --access-code --invite "$ARV_URL/invite?lang=en&code=inv-0815" | tr -d '\n' | wc -c)"
set +e
ARV_CHECK_PASSWORD=abc anon check-password > "$work/rating"; rc7=$?
set -e
check "check-password rates a weak password" "3 passed	no" "$rc7 $(head -1 "$work/rating")"
check "invite sets the first password" $'user\tnewbie' \
  "$(ARV_NEW_PASSWORD='Fr3sh!start' anon invite "$ARV_URL/invite?code=inv-4711" | head -1)"
check "the invited user signs in" "newbie" \
  "$(ARV_PASSWORD='Fr3sh!start' "$arv" --user newbie --insecure login < /dev/null | head -1 | cut -f2)"
check "new-access-code" "access code changed" \
  "$(ARV_PASSWORD=plain ARV_NEW_ACCESS_CODE=9876 "$arv" --user nocode --insecure new-access-code < /dev/null)"
admin second-factor-qr JBSWY3DP "$work/qr.png" --issuer Acme > /dev/null
check "second-factor-qr writes a PNG" "PNG" "$(head -c 4 "$work/qr.png" | tail -c 3)"

# Search, watch, agents, tickets, about.
check "search" $'10\taccount\tmail\tOffice' "$(admin search mai)"
check "search-note" "10" "$(admin search-note imap)"
check "watch turns a flag on" $'changes\ton\naccesses\toff' "$(admin watch 1 --changes on)"
check "stations of a configuration" "PC-ANN PC-BOB" "$(admin stations 'Office PCs' | cut -f2 | tr '\n' ' ' | sed 's/ $//')"
check "agent and station passwords agree" "$(admin agent-password 'Office PCs' WINDOWS PC-ANN administrator 2026-05-31)" \
  "$(admin station-password 'Office PCs' WINDOWS PC-ANN administrator 2026-05-31)"
check "ticket-password" "14" "$(admin ticket-password T-1001 PC-ANN WINDOWS ann | tr -d '\n' | wc -c)"
check "about" "1" "$(admin about | grep -c Arcavel)"

# Ids are whole numbers in range: anything else is a usage error and sends nothing.
sent=$(wc -l < "$work/access.log")
bad=""
for id in 4294967308 10abc +10 10.9 -1 " 10" 0x0A 99999999999; do
  set +e
  ARV_ACCESS_CODE=1234 admin show "$id" > /dev/null 2>> "$work/err-ids"; rc=$?
  set -e
  [[ $rc -eq 2 ]] || bad+=" $id:$rc"
done
check "bad ids are usage errors" "" "$bad"
check "bad ids send no request" "$sent" "$(wc -l < "$work/access.log")"
check "a bad id is explained" "1" "$(grep -c '"10abc" is not an id' "$work/err-ids")"

# A download's temporary file cannot be hijacked: the old fixed name planted
# as a link leads nowhere, and the file is the user's alone.
ln -s "$work/victim" "$work/planted.txt.arv-part"
ARV_ACCESS_CODE=1234 admin download 12 "$work/planted.txt"
check "a planted link is not followed" "no victim" "$([[ -e "$work/victim" ]] && echo victim || echo no victim)"
check "the download is readable by the user only" "600" "$(stat -c %a "$work/planted.txt")"
check "no temporary file is left" "planted.txt planted.txt.arv-part" "$(cd "$work" && ls -d planted.txt* | tr '\n' ' ' | sed 's/ $//')"

# A folder is not a file to upload: refused before any record is made.
posts=$(grep -c 'POST /safe/boxes/1/records' "$work/access.log")
set +e
ARV_ACCESS_CODE=1234 admin upload 1 "$work" > /dev/null 2> "$work/err-dir"; rc=$?
set -e
check "uploading a folder is refused" "1 1" "$rc $(grep -c 'folder' "$work/err-dir")"
check "no record was made for the folder" "$posts" "$(grep -c 'POST /safe/boxes/1/records' "$work/access.log")"

# Names from the server reach the terminal with their control characters escaped.
red=$(admin mkbox 0 $'\e[31mRed')
check "control characters in names are shown escaped" '\x1B[31mRed' "$(admin boxes | grep Red | cut -f3)"
admin rmbox "$red"

# A server that sends more than the file, or announces another length:
# the download stops at once, nothing is left, and the reason is told.
fault() { curl -sk -X POST "$ARV_URL/__control/faults" -d "$1" > /dev/null; }
for rule in '"framing":"endless"' '"statedLength":5'; do
  fault "{\"method\":\"POST\",\"path\":\"safe/records/12/download/file\",\"times\":1,$rule}"
  rm -rf "$work/bound"; mkdir -p "$work/bound"
  set +e
  start=$(date +%s)
  ARV_PASSWORD=demo ARV_ACCESS_CODE=1234 timeout 60 "$arv" --user Admin --insecure download 12 "$work/bound/contract.txt" \
    < /dev/null > /dev/null 2> "$work/err-bound"; rc=$?
  took=$(( $(date +%s) - start ))
  set -e
  check "a download with $rule fails" "1" "$rc"
  check "a download with $rule stops at once" "yes" "$([[ $took -lt 10 ]] && echo yes || echo no)"
  check "a download with $rule leaves nothing" "" "$(ls -A "$work/bound")"
  check "a download with $rule says why" "1" "$(grep -c "the file's 91 bytes" "$work/err-bound")"
done

# An upload that fails leaves no record behind (an empty one would stand
# for the file).
echo "the content" > "$work/up.txt"
fault '{"method":"POST","path":"safe/records/{}/upload/file","status":500,"body":"no room"}'
set +e
admin upload 1 "$work/up.txt" --name failed-upload > /dev/null 2> "$work/err-up"; rc=$?
set -e
curl -sk -X DELETE "$ARV_URL/__control/faults" > /dev/null
check "a failed upload fails" "1" "$rc"
check "and leaves no record" "0" "$(admin records 1 | grep -c failed-upload || true)"

# Every text of the server's reaches the terminal with its control
# characters escaped: an error message, the status, the about page.
# answer PATH STATUS TYPE TEXT: the next answer to PATH, with TEXT as its body.
answer() {
  fault "{\"path\":\"$1\",\"times\":1,\"status\":$2,\"contentType\":\"$3\",\"body\":$(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$4")}"
}
esc=$'\e]0;owned\a\e[2J'
answer public/api/status 200 application/json \
  "$(python3 -c 'import json,sys; print(json.dumps({"product": "P" + sys.argv[1], "version": "1.2.3"}))' "$esc")"
admin status > "$work/status-out" 2>&1 || true
answer safe/boxes/1/records 500 text/plain "err,broken$esc"$'\nline'
admin records 1 > /dev/null 2> "$work/error-out" || true
answer static/about.page 200 text/html "About$esc"$'\nsecond line'
admin about > "$work/about-out" 2>&1 || true
for what in status-out error-out about-out; do
  check "no control character of the server's reaches the terminal: $what" "0" \
    "$(tr -d '\n\t' < "$work/$what" | LC_ALL=C grep -c $'[\x01-\x1f\x7f]' || true)"
done
check "the status shows the escaped text" 'productP\x1B]0;owned\x07\x1B[2J' "$(grep '^product' "$work/status-out" | tr -d '\t')"
check "the about page keeps its lines" "2" "$(wc -l < "$work/about-out")"

# A server that takes the connection and never finishes the TLS handshake
# holds arv only as long as the plugin's sessions are held (seconds).
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept(); held.append(c)' > "$work/stall.port" &
stall=$!
for _ in $(seq 100); do [[ -s "$work/stall.port" ]] && break; sleep 0.05; done
start=$(date +%s)
set +e
ARV_URL=https://127.0.0.1:$(cat "$work/stall.port") timeout 120 "$arv" --insecure status < /dev/null > /dev/null 2>&1
set -e
took=$(( $(date +%s) - start ))
kill $stall 2> /dev/null || true
check "a stalled TLS handshake gives up within seconds" "yes" "$([[ $took -lt 15 ]] && echo yes || echo no)"

checks_done "all arv checks passed"
