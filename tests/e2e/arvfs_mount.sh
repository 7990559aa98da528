#!/usr/bin/env bash
# End to end: arvfs mount serves the demo vault of the local vault server as
# a folder through FUSE, with the built plugin. Names, sizes and modes; a
# file record's bytes as arv downloads them (a big one streamed, read back
# and forth); accounts as text, secrets only with --secrets; no access for
# another user; cp in and rm with --write, EROFS without; a read after the
# access code ran out (or the sign-in was lost) fails with EACCES without a
# prompt and works again once given; unmounting leaves no process, no
# mount and no private file; a core of the process taken as it ends holds
# none of the session's secrets.
# Needs /dev/fuse, fusermount3 and root (another user is tried with runuser).
# Usage: arvfs_mount.sh ARVFS PLUGIN DEVSERVER ARV
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
arvfs=$(realpath "$1") plugin=$(realpath "$2") devserver=$3 arv=$4
if [[ ! -e /dev/fuse ]] || ! command -v fusermount3 > /dev/null; then
  echo "SKIP: no /dev/fuse or fusermount3 here"
  exit 0
fi
testlib_work
chmod 755 "$work"
mounted=
# At exit (before the server and the rest end): the mount goes, then the
# memory file system of its private files.
at_exit 'umount "$work/run" 2> /dev/null || true'
at_exit 'if [[ -n "$mounted" ]]; then fusermount3 -u "$mnt" 2> /dev/null || true; fi'
host_init "$arvfs" "$work"
mnt=$work/mnt
mkdir -p "$mnt" "$work/run"
chmod 700 "$work/run"
# The mount's private files go here, so that the test sees them go: a memory
# file system of the test's own, as a user's runtime folder is (the mount
# takes no folder on a disk while there is one in memory).
mount -t tmpfs -o mode=700,size=512m tmpfs "$work/run"
export XDG_RUNTIME_DIR=$work/run

devserver_start "$devserver" "$work"
arv_() { ARV_PASSWORD=demo ARV_ACCESS_CODE=1234 "$arv" --url "$url" --user Admin --pin "$pin" "$@" < /dev/null; }
office="$mnt/Dev/Office (Admin)"

# mount_vault ANSWER... -- OPTION...: mounts the session Dev in the
# background (no terminal: a prompt could only fail), waits until it is there.
mount_vault() {
  local answers=()
  while [[ $1 != -- ]]; do answers+=(--answer "$1"); shift; done
  shift
  : > "$work/mount.err"
  setsid "$arvfs" --plugin "$plugin" "${answers[@]}" mount --session Dev "$@" "$mnt" < /dev/null \
    > "$work/mount.out" 2> "$work/mount.err" &
  mounted=$!
  for _ in $(seq 200); do mountpoint -q "$mnt" && return 0; kill -0 "$mounted" 2> /dev/null || break; sleep 0.05; done
  echo "the mount did not come up:"; cat "$work/mount.err"; exit 1
}
# unmount [HOW]: fusermount3 -u (or a signal), then waits for the process.
unmount() {
  if [[ ${1:-} == INT ]]; then kill -INT "$mounted"; else fusermount3 -u "$mnt"; fi
  for _ in $(seq 200); do kill -0 "$mounted" 2> /dev/null || break; sleep 0.05; done
  wait "$mounted" 2> /dev/null || true
}
errno_of() { "$@" 2>&1 > /dev/null | grep -oE '(Permission denied|Read-only file system|No such file or directory|Operation not permitted|Input/output error)' | head -1; }

session_load Dev "$url" Admin "$pin" '"Domain"="SYSTEM"'

# ---- Read-only: the tree, a record's bytes, an account as text.
mount_vault '' '' demo 1234 --
check "the top holds the session" "drwx------ Dev" "$(stat -c '%A %n' "$mnt"/* | sed "s|$mnt/||")"
check "a session lists its boxes and groups, as the plugin names them" \
  $'Office (Admin)\nPersonal (Admin)\nProjects (Admin)\nShared (alice)' "$(ls "$mnt/Dev")"
check "records with the listing's sizes, files 0600, no help entries" \
  $'-rw------- 91 contract.txt\n-rw------- 273 mail.account\n-rw------- 136 vpn.secretaccount' \
  "$(cd "$office" && stat -c '%A %s %n' *)"
check "boxes are folders 0700" "drwx------" "$(stat -c %A "$office")"
check "owned by the user who mounted" "$(id -u)" "$(stat -c %u "$office/contract.txt")"
arv_ download 12 "$work/contract.arv" > /dev/null
cat "$office/contract.txt" > "$work/contract.mnt"
check "cat of a file record is byte-identical with arv download" "same" \
  "$(cmp -s "$work/contract.arv" "$work/contract.mnt" && echo same || echo differs)"
cat "$office/mail.account" > "$work/account.txt"
contains "an account reads as text" "name: mail" "$work/account.txt"
contains "with its login" "loginName: admin" "$work/account.txt"
check "without its password" "0" "$(grep -c 'Mail-Pa55' "$work/account.txt" || true)"
contains "saying how to see secrets" "mount with --secrets" "$work/account.txt"
check "a card shows no card number" "0" \
  "$(grep -c 4111111111111111 "$mnt/Dev/Projects (Admin)/Alpha (Admin)/Visa.creditcard" || true)"
check "another user cannot list the mount" "Permission denied" \
  "$(errno_of runuser -u nobody -- ls "$mnt/Dev")"
check "nor read a record" "Permission denied" "$(errno_of runuser -u nobody -- cat "$office/contract.txt")"
echo "new" > "$work/new.txt"
check "cp in without --write" "Read-only file system" "$(errno_of cp "$work/new.txt" "$office/new.txt")"
check "rm without --write" "Read-only file system" "$(errno_of rm -f "$office/contract.txt")"
check "mkdir without --write" "Read-only file system" "$(errno_of mkdir "$mnt/Dev/NewBox")"
check "the record is still there" "contract.txt" "$(ls "$office" | grep -x contract.txt)"
check "no prompt was tried in the background" "0" "$(grep -c 'no answer left' "$work/mount.err" || true)"
unmount INT
check "Ctrl+C ends the mount" "no" "$(mountpoint -q "$mnt" && echo yes || echo no)"
check "and the process" "gone" "$(kill -0 "$mounted" 2> /dev/null && echo running || echo gone)"
check "no private file left" "" "$(ls -A "$work/run")"

# ---- --secrets and --write: the account's password, a file in, back
# byte-identical, replaced, removed; a big file streamed and read back and forth.
mount_vault '' '' demo 1234 -- --secrets --write
contains "with --secrets an account shows its password" "password: Mail-Pa55" "$office/mail.account"
contains "and a card its number" "number: 4111111111111111" "$mnt/Dev/Projects (Admin)/Alpha (Admin)/Visa.creditcard"
head -c 40000000 /dev/urandom > "$work/big.bin"
cp "$work/big.bin" "$office/big.bin"
check "cp in stores a record" "40000000" "$(stat -c %s "$office/big.bin")"
check "read back through the mount byte-identical" "same" \
  "$(cmp -s "$work/big.bin" "$office/big.bin" && echo same || echo differs)"
id=$(arv_ records "$(arv_ boxes | awk -F'\t' '$3 == "Office" {print $1; exit}')" | awk -F'\t' '$3 ~ /^big/ {print $1}')
arv_ download "$id" "$work/big.arv" > /dev/null
check "and as arv downloads it" "same" "$(cmp -s "$work/big.bin" "$work/big.arv" && echo same || echo differs)"
# Forward past what the mount keeps behind the reader, then back to the start.
forth_and_back() {
  perl -e 'open F, "<", $ARGV[0] or die; seek F, 30000000, 0; read F, $a, 65536; seek F, 0, 0; read F, $b, 65536;
    print $a, $b' "$1"
}
forth_and_back "$office/big.bin" > "$work/seek.mnt"
forth_and_back "$work/big.bin" > "$work/seek.local"
check "a read back before what was kept gives the right bytes" "same" \
  "$(cmp -s "$work/seek.local" "$work/seek.mnt" && echo same || echo differs)"
head -c 100 "$office/big.bin" > /dev/null
check "a reader that stops early leaves no private file" "" "$(sleep 0.5; find "$work/run" -type f)"
# Killed (SIGKILL) while a program reads the record: nothing of it is left in
# a named file, no byte of it in memory; a new mount removes the dead one's
# folder.
# (The server sends the first megabyte and then hangs: the mount is killed
# in the middle of the download.)
curl -sk -X POST "$url/__control/faults" \
  -d '{"method":"POST","path":"safe/records/{}/download/file","dropAfter":1000000,"holdMs":8000}' > /dev/null
cat "$office/big.bin" > /dev/null & reader=$!
sleep 1.5
kill -9 "$mounted"
wait "$mounted" 2> /dev/null || true
kill "$reader" 2> /dev/null || true
wait "$reader" 2> /dev/null || true
check "killed during a read: no named file of the record left" "" "$(find "$work/run" -type f)"
check "and nothing of it in memory" "0" "$(df -m --output=used "$work/run" | tail -1 | tr -d ' ')"
dead=$(ls "$work/run")
fusermount3 -u "$mnt" 2> /dev/null || umount -l "$mnt"
curl -sk -X DELETE "$url/__control/faults" > /dev/null
mount_vault '' '' demo 1234 -- --secrets --write
check "a new mount removes the dead one's folder" "" "$(ls "$work/run" | grep -xF "$dead" || true)"
printf 'second version\n' > "$office/big.bin"
check "writing over a record replaces it" "second version" "$(cat "$office/big.bin")"
check "one record of the name" "1" "$(ls "$office" | grep -c '^big')"
rm "$office/big.bin"
check "rm deletes the record" "0" "$(ls "$office" | grep -c '^big' || true)"
mkdir "$mnt/Dev/Made here"
check "mkdir makes a safe box (listed with its owner)" "Made here (Admin)" "$(ls "$mnt/Dev" | grep '^Made here')"
rmdir "$mnt/Dev/Made here"
check "rmdir removes it" "0" "$(ls "$mnt/Dev" | grep -c '^Made here' || true)"
check "mkdir inside a box is refused" "Operation not permitted" "$(errno_of mkdir "$office/sub")"
unmount
check "fusermount3 -u ends the mount" "no" "$(mountpoint -q "$mnt" && echo yes || echo no)"
check "and the process" "gone" "$(kill -0 "$mounted" 2> /dev/null && echo running || echo gone)"
check "no private file left after writes" "" "$(ls -A "$work/run")"

# ---- A folder that cannot be read is an I/O error, never "no such file",
# however often it is tried; a record that is gone is "no such file".
mount_vault '' '' demo 1234 --
curl -sk -X POST "$url/__control/faults" \
  -d '{"method":"GET","path":"safe/boxes/1/records","times":-1,"status":500,"body":"down"}' > /dev/null
for attempt in 1 2; do
  sleep 1.1  # past the mount's listing life
  check "a record in a box that cannot be read: I/O error ($attempt)" "Input/output error" \
    "$(errno_of cat "$office/contract.txt")"
done
curl -sk -X DELETE "$url/__control/faults" > /dev/null
sleep 1.1
check "a record that is not there: no such file" "No such file or directory" "$(errno_of cat "$office/gone.txt")"
unmount

# ---- The access code runs out (2 s): reads fail with EACCES, said once,
# never asked; SIGUSR1 asks on the terminal (here: the next --answer).
session_load Dev "$url" Admin "$pin" '"Domain"="SYSTEM"' '"AccessCodeTimeout"=dword:00000002'
mount_vault '' '' demo 1234 1234 --
check "a read within the time-out works" "same" \
  "$(cmp -s "$work/contract.arv" "$office/contract.txt" && echo same || echo differs)"
sleep 3
check "after the time-out a read fails with EACCES" "Permission denied" "$(errno_of cat "$office/contract.txt")"
check "and again" "Permission denied" "$(errno_of cat "$office/mail.account")"
check "the terminal is told once" "1" "$(grep -c 'needs the access code' "$work/mount.err" || true)"
contains "with the way to give it" "kill -USR1 $mounted" "$work/mount.err"
check "no prompt was tried" "0" "$(grep -c 'no answer left' "$work/mount.err" || true)"
kill -USR1 "$mounted"
for _ in $(seq 100); do grep -q 'access code given' "$work/mount.err" && break; sleep 0.05; done
contains "SIGUSR1 asks for it" "Dev: access code given" "$work/mount.err"
check "reads work again" "same" "$(cmp -s "$work/contract.arv" "$office/contract.txt" && echo same || echo differs)"
unmount

# ---- The server forgets the sign-in: reads fail until it is given again.
session_load Dev "$url" Admin "$pin" '"Domain"="SYSTEM"'
mount_vault '' '' demo 1234 demo 1234 --
curl -sk -o /dev/null -X POST "$url/__control/expire-sessions"
check "a lost sign-in fails reads with EACCES" "Permission denied" "$(errno_of ls "$mnt/Dev/Projects (Admin)")"
contains "and is said" "Dev: the sign-in was lost" "$work/mount.err"
kill -USR1 "$mounted"
for _ in $(seq 100); do grep -q 'signed in again' "$work/mount.err" && break; sleep 0.05; done
contains "SIGUSR1 signs in again" "Dev: signed in again" "$work/mount.err"
check "and the folder is read again" $'Alpha (Admin)\nBeta (alice)' "$(ls "$mnt/Dev/Projects (Admin)")"
unmount

# ---- A core of the mount process taken as it ends (after the unmount and
# the sign-out) holds neither the password nor the access code typed, nor
# an account's password read with --secrets. The user has random secrets.
# A build with AddressSanitizer maps terabytes of shadow memory: its core is
# no file to search (the unit tests' heap search is skipped there as well).
if readelf -d "$arvfs" 2> /dev/null | grep -q "libasan"; then
  echo "skip core search (a build with AddressSanitizer)"
elif command -v gdb > /dev/null; then
  password=$(head -c 200 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 20)
  code=$(head -c 200 /dev/urandom | tr -dc 'A-Za-z0-9' | head -c 12)
  devserver_stop
  printf '{"users": [{"name": "Admin", "domain": "SYSTEM", "password": "%s", "accessCode": "%s", "secondFactor": false, "lang": "en", "admin": true}]}\n' \
    "$password" "$code" > "$work/data.json"
  devserver_start "$devserver" "$work" --data "$work/data.json"
  session_load Dev "$url" Admin "$pin" '"Domain"="SYSTEM"'
  # The access code is gone from the idle mount once its time-out passed
  # (2 s here): a core taken 4 s after the last read holds none of it.
  session_load Dev "$url" Admin "$pin" '"Domain"="SYSTEM"' '"AccessCodeTimeout"=dword:00000002'
  mount_vault '' '' "$password" "$code" -- --secrets
  cat "$office/contract.txt" > /dev/null
  sleep 4
  gdb -q -batch -p "$mounted" -ex "gcore $work/idle-core" -ex detach > "$work/gdb-idle.out" 2>&1 || true
  unmount
  mounted=
  check "an idle mount forgets the access code on time" "0" \
    "$(CODE=$code perl -0777 -ne 'my $w = join("", map { $_ . "\0" } split(//, $ENV{CODE}));
      print((index($_, $ENV{CODE}) >= 0 || index($_, $w) >= 0) ? 1 : 0)' "$work/idle-core")"
  rm -f "$work/idle-core"
  session_load Dev "$url" Admin "$pin" '"Domain"="SYSTEM"'
  # gdb attaches to the running mount (a program it started would have its
  # arguments, answers included, in the core's notes) and dumps it as it exits.
  mount_vault '' '' "$password" "$code" -- --secrets
  gdb -q -batch -p "$mounted" -ex 'handle SIGUSR1 SIGUSR2 SIGINT SIGTERM SIGPIPE nostop noprint pass' \
    -ex 'catch syscall exit_group' -ex continue -ex "gcore $work/core" -ex detach > "$work/gdb.out" 2>&1 &
  gdb=$!
  for _ in $(seq 200); do grep -q 'Catchpoint 1' "$work/gdb.out" && break; sleep 0.05; done
  cat "$office/mail.account" > "$work/account.txt"
  contains "the account's password was read" "password: Mail-Pa55" "$work/account.txt"
  cat "$office/contract.txt" > /dev/null
  fusermount3 -u "$mnt"
  wait "$gdb" || true
  wait "$mounted" 2> /dev/null || true
  mounted=
  if [[ -s "$work/core" ]]; then
    # Found as UTF-8 or as UTF-16 (little-endian); the needles come in the
    # environment, so perl's own command line does not hold them.
    found=$(NEEDLES="$password $code Mail-Pa55" perl -0777 -ne '
      my @names = ("sign-in password", "access code", "record password");
      my @hits;
      my @needles = split / /, $ENV{NEEDLES};
      for my $i (0 .. $#needles) {
        my $wide = join("", map { $_ . "\0" } split(//, $needles[$i]));
        push @hits, $names[$i] if index($_, $needles[$i]) >= 0 || index($_, $wide) >= 0;
      }
      print join(",", @hits);' "$work/core")
    check "a core after the unmount holds no secret" "" "$found"
  else
    echo "FAIL no core was written"; sed 's/^/    /' "$work/gdb.out"; failures=$((failures + 1))
  fi
else
  echo "skip core search (no gdb)"
fi

checks_done "all mount checks passed"
