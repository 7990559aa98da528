#!/usr/bin/env bash
# End to end: the command-line tools behave as the ones users script with:
# an exit status for each kind of failure, a reason on standard error, usage
# lines, prompts that say what they ask, Ctrl+C, names shown safely, a way
# back from a changed certificate; arv's downloads, --help and --version.
# Against the local vault server; the arvfs part also runs arvfs.exe under
# Wine (ARV, the fourth argument, is left out there).
# Usage: cli_conventions.sh ARVFS PLUGIN DEVSERVER [ARV]
set -euo pipefail
source "$(dirname "$0")/../lib/testlib.sh"
plugin=$(realpath "$2") devserver=$(realpath "$3") arv=${4:+$(realpath "$4")}
testlib_work
host_init "$1" "$work"

# start_server KEYFILE: the same port again, the key of that file; $pin
# stays the fingerprint of the first start's certificate.
port= pin=
start_server() {
  local trusted=$pin
  devserver_start "$devserver" "$work" --listen "127.0.0.1:${port:-0}" --key-file "$1"
  [[ -z "$trusted" ]] || pin=$trusted
}
start_server "$work/key-a.pem"
session_load Dev "$url" Admin "$pin"
L() { host_local "$1"; }
office='/Dev/Office (Admin)'
admin=(--answer '' --answer '' --answer demo --answer 1234)

# run_case LABEL STATUS NEEDLE ARGS...: arvfs ARGS exits with STATUS and
# says NEEDLE on standard error ("" for nothing in particular).
run_case() {
  local label=$1 status=$2 needle=$3
  shift 3
  local rc=0
  host_run --plugin "$plugin" "$@" < /dev/null > "$work/out" 2> "$work/err" || rc=$?
  check "$label: exit $status" "$status" "$rc"
  if [[ -n "$needle" ]]; then contains "$label: says \"$needle\"" "$needle" "$work/err"; fi
}

mkdir -p "$work/local/folder"
echo "local" > "$work/local/file.txt"
# ---- Exit status and the reason, one row each.
run_case "listed" 0 "" "${admin[@]}" ls "$office"
run_case "a wrong password" 4 "Login failed" --answer '' --answer '' --answer wrong ls /Dev
run_case "a cancelled sign-in" 4 "the sign-in was cancelled" --answer '<cancel>' ls "$office"
run_case "no session of that name" 1 "no such session: Nope" ls /Nope
run_case "no folder of that name" 1 "no such directory: /Dev/Nope" "${admin[@]}" ls /Dev/Nope
# mount is a usage error without its mount point, and on Windows always (no FUSE there).
if [[ -n "${host_wine:-}" ]]; then
  run_case "mount on Windows" 2 "mount is not available on Windows" mount "$(L "$work/mnt")"
else
  run_case "mount without a mount point" 2 "mount" mount
fi
run_case "cd into no folder" 1 "no such directory: /Dev/Nope" "${admin[@]}" cd /Dev/Nope
run_case "a target folder that does not exist" 1 "no such folder" \
  "${admin[@]}" get "$office/contract.txt" "$(L "$work/nowhere/c.txt")"
run_case "a folder as the source of put" 1 "is a folder" "${admin[@]}" put "$(L "$work/local/folder")" "$office/x"
run_case "a source that does not exist" 1 "no such file" "${admin[@]}" put "$(L "$work/local/none.txt")" "$office/x"
run_case "an account copied out" 1 "accounts and cards are no files" \
  "${admin[@]}" get "$office/mail.account" "$(L "$work/local/mail.account")"
run_case "rm of a session's folder" 1 "rm '/Dev.<ARV>' deletes the session" "${admin[@]}" rm /Dev
run_case "rm of a box without -r" 1 "rm -r deletes it" "${admin[@]}" rm "$office"
run_case "props on a record on its own" 0 "" "${admin[@]}" props "$office/contract.txt"
check "props: done" "done" "$(tail -1 "$work/out")"
run_case "a usage mistake" 2 "usage: get" get onlyone
run_case "an unknown option" 2 "unknown or incomplete option --nope" --nope ls /
run_case "ls without a path lists the sessions folder" 0 "" ls
contains "ls without a path: the session entry" "Dev.<ARV>" "$work/out"
run_case "--help" 0 "" --help
contains "--help lists the exit status" "4    a sign-in failed or was cancelled" "$work/out"
contains "--help lists every command" "forget-certificate SESSION" "$work/out"
run_case "--version" 0 "" --version
check "--version: the project's version" "1" "$(grep -cE '^arvfs [0-9]+\.[0-9]+\.[0-9]+$' "$work/out")"

# A record copied into a folder keeps its name (as cp does).
rm -rf "$work/into"; mkdir -p "$work/into"
run_case "a record copied into a folder" 0 "" "${admin[@]}" get "$office/contract.txt" "$(L "$work/into")"
check "under its own name" "91" "$(stat -c %s "$work/into/contract.txt" 2> /dev/null || echo missing)"

# No cap on the number of paths (a shell glob over a folder of 200 files).
rm -rf "$work/many"; mkdir -p "$work/many"
for i in $(seq 200); do echo "$i" > "$work/many/f$i.txt"; done
host_run --plugin "$plugin" "${admin[@]}" --answer no --answer no mkdir /Dev/Many < /dev/null > /dev/null 2>&1 || true
# The folder's name as the host writes it, once (not a conversion per file).
folder=$(L "$work/many")
if [[ -n "${host_wine:-}" ]]; then delimiter='\'; else delimiter=/; fi
many=()
for i in $(seq 200); do many+=("$folder$delimiter""f$i.txt"); done
run_case "200 files in one cpin" 0 "" "${admin[@]}" cpin "${many[@]}" '/Dev/Many (Admin)'
check "200 files in one cpin: each stored" "200" "$(grep -c '^ok' "$work/out")"

# In a script: a failed line counts, the worst status is the script's.
printf '%s\n' "ls \"$office\"" 'cd Nope' 'pwd' 'get onlyone' > "$work/script"
run_case "a script with a usage mistake" 2 "usage: get" "${admin[@]}" run "$(L "$work/script")"
check "a script: cd into no folder keeps the current one" "/" "$(tail -1 "$work/out")"

# In one load the folder is read again for each copy, as a file manager
# refreshes its panel: a file put in is got back and opened in the same run.
printf '%s\n' "put \"$(L "$work/local/file.txt")\" \"$office/fresh.txt\"" \
  "get \"$office/fresh.txt\" \"$(L "$work/into/fresh.txt")\"" "open \"$office/fresh.txt\"" > "$work/script"
run_case "a script: a file put in is got back in the same load" 0 "" "${admin[@]}" run "$(L "$work/script")"
check "a script: its content" "local" "$(cat "$work/into/fresh.txt" 2> /dev/null)"
check "a script: opened without reading the folder first" "the host opens it" "$(tail -1 "$work/out")"

# Prompts say what they ask, each once, with one colon (with no answer left
# the prompt is named in the message; under Wine, where /dev/null counts as
# a console, it is shown and its read fails).
run_case "a prompt with no answer left" 4 '[Login to Dev] Domain [SYSTEM]' ls /Dev
run_case "the access code's prompt" 1 'Enter Access Code' \
  --answer '' --answer '' --answer demo open "$office/mail.account"
check "the access code's prompt: one colon" "0" "$(grep -c 'Access Code::' "$work/err" || true)"
run_case "a new session's prompts" 1 '[Fresh] URL' mkdir /Fresh

# Names are shown escaped: a tab or a line end in a record name cannot split
# the columns of a listing.
printf 'odd\n' > "$work/local/odd.txt"
odd=$'tab\there'
if [[ -z "${host_wine:-}" ]]; then
  ARV_PASSWORD=demo ARV_ACCESS_CODE=1234 "$arv" --url "$url" --pin "$pin" --user Admin \
    upload 1 "$work/local/odd.txt" --name "$odd" > /dev/null
  run_case "a name with a tab" 0 "" "${admin[@]}" ls "$office"
  check "a name with a tab: one line, three columns, the tab as its picture" "tab␉here.txt" \
    "$(grep '^tab' "$work/out" | cut -f1)"
  check "a name with a tab: the size in the second column" "4" "$(grep '^tab' "$work/out" | cut -f2)"
fi

# Ctrl+C at a prompt (on a terminal of its own) cancels it and ends the
# command with 130, saying so; nothing is sent.
if [[ -z "${host_wine:-}" ]] && command -v script > /dev/null; then
  : > "$work/access.log"
  rm -f "$work/tty-in"; mkfifo "$work/tty-in"
  timeout 30 script -qefc "$(printf '%q ' "$host_arvfs" --plugin "$plugin" ls /Dev)" /dev/null < "$work/tty-in" \
    > "$work/tty-out" 2>&1 &
  terminal=$!
  exec 3> "$work/tty-in"
  for _ in $(seq 100); do grep -q 'Domain' "$work/tty-out" 2> /dev/null && break; sleep 0.1; done
  printf '\003' >&3  # the terminal's interrupt character
  rc=0; wait "$terminal" || rc=$?
  exec 3>&-
  check "Ctrl+C at a prompt: exit 130" "130" "$rc"
  contains "Ctrl+C at a prompt: the prompt is cancelled" "the sign-in was cancelled" "$work/tty-out"
  contains "Ctrl+C at a prompt: arvfs ends on its own" "arvfs: interrupted" "$work/tty-out"
  check "Ctrl+C at a prompt: no sign-in sent" "0" "$(grep -c '^POST /api/login' "$work/access.log" || true)"
fi

# Progress on a terminal: drawn only while bytes move, with the session's
# path as this system writes it; a copy that ends in "exists" draws none.
on_terminal() { # OUT ARGS...: arvfs ARGS on a terminal of its own, its screen in OUT
  local out=$1
  shift
  rm -f "$work/tty-in"; mkfifo "$work/tty-in"
  timeout 30 script -qefc "$(printf '%q ' "$host_arvfs" --plugin "$plugin" "$@")" /dev/null < "$work/tty-in" > "$out" 2>&1 &
  local pid=$!
  exec 3> "$work/tty-in"
  wait "$pid" || true
  exec 3>&-
}
if [[ -z "${host_wine:-}" ]] && command -v script > /dev/null; then
  head -c 3000000 /dev/urandom > "$work/local/big.bin"
  host_run --plugin "$plugin" "${admin[@]}" put "$work/local/big.bin" "$office/big.bin" < /dev/null > /dev/null 2>&1
  on_terminal "$work/tty-out" "${admin[@]}" get --overwrite "$office/big.bin" "$work/into/big.bin"
  contains "progress: a bar while the file moves" "100%" "$work/tty-out"
  contains "progress: the path as this system writes it" "/Dev/Office (Admin)/big.bin ->" "$work/tty-out"
  on_terminal "$work/tty-out" "${admin[@]}" get "$office/big.bin" "$work/into/big.bin"
  contains "progress: a copy that ends in exists" "exists" "$work/tty-out"
  check "progress: draws no bar" "0" "$(grep -c '%' "$work/tty-out" || true)"
fi

# Bash completion: commands, options, and the sessions of the sessions folder;
# arv's commands from arv itself.
if [[ -z "${host_wine:-}" ]]; then
  completions=$(dirname "$0")/../../packaging/linux/bash-completion
  complete_words() { # TOOL WORDS...: what completes the last word
    (
      source "$completions/$1"
      shift
      COMP_WORDS=("$@")
      COMP_CWORD=$(($# - 1))
      "_$(basename "$1")"
      printf '%s\n' "${COMPREPLY[@]}"
    )
  }
  check "completion: commands" "cp cpout cpin cd" "$(complete_words arvfs "$host_arvfs" c | paste -sd' ')"
  check "completion: options" "--verbose --version" "$(complete_words arvfs "$host_arvfs" --ve | paste -sd' ')"
  check "completion: sessions, without a sign-in" "/Dev" \
    "$(ARVFS_PLUGIN=$plugin complete_words arvfs "$host_arvfs" ls /D | paste -sd' ')"
  if [[ -n "$arv" ]]; then
    check "completion: arv's commands" \
      "status show second-factor-reg second-factor-qr search search-note stations station-password" \
      "$(complete_words arv "$arv" --url x s | paste -sd' ')"
    check "completion: arv's options" "--ca-file --changes --commands" "$(complete_words arv "$arv" --c | paste -sd' ')"
  fi
fi

# ---- A changed certificate: refused, the way named, forgotten on request,
# trusted again after the question.
devserver_stop
start_server "$work/key-b.pem"
run_case "a changed certificate" 4 "arvfs forget-certificate Dev" "${admin[@]}" ls /Dev
settings_dump "$work/now.reg"
contains "a changed certificate: the old pin is kept" "$pin" "$work/now.reg"
run_case "forget-certificate" 0 "" forget-certificate Dev
check "forget-certificate: says so" "forgotten" "$(cut -f1 "$work/out")"
settings_dump "$work/now.reg"
check "forget-certificate: the pin is gone" "0" "$(grep -c "$pin" "$work/now.reg" || true)"
run_case "the next sign-in asks and trusts" 0 "is not trusted by this computer" \
  --answer yes "${admin[@]}" ls /Dev
new_pin=$(openssl x509 -in "$work/server.pem" -noout -fingerprint -sha1 | cut -d= -f2)
settings_dump "$work/now.reg"
contains "the new pin is stored" "$new_pin" "$work/now.reg"
run_case "forget-certificate of no session" 1 "no such session" forget-certificate Nope

# ---- arv and the devserver (Linux).
if [[ -n "$arv" ]]; then
  export ARV_PASSWORD=demo ARV_ACCESS_CODE=1234
  arv_case() { # LABEL STATUS NEEDLE ARGS...
    local label=$1 status=$2 needle=$3
    shift 3
    local rc=0
    "$arv" "$@" < /dev/null > "$work/out" 2> "$work/err" || rc=$?
    check "arv $label: exit $status" "$status" "$rc"
    if [[ -n "$needle" ]]; then contains "arv $label: says \"$needle\"" "$needle" "$work/err"; fi
  }
  srv=(--url "https://127.0.0.1:$port" --user Admin --pin "$new_pin")
  rm -f "$work/acc" "$work/file"
  arv_case "download of an account" 1 "not a file" "${srv[@]}" download 10 "$work/acc"
  check "arv download of an account: nothing written" "no" "$([[ -e "$work/acc" ]] && echo yes || echo no)"
  arv_case "download of a file" 0 "" "${srv[@]}" download 12 "$work/file"
  arv_case "download over an existing file" 1 "exists (--force replaces it)" "${srv[@]}" download 12 "$work/file"
  arv_case "download --force" 0 "" "${srv[@]}" --force download 12 "$work/file"
  arv_case "a self-signed certificate" 1 "--pin SHA1" --url "https://127.0.0.1:$port" --user Admin status
  arv_case "show" 0 "" "${srv[@]}" show 10
  check "arv show: one layout" "id = 10|name = mail" "$(head -2 "$work/out" | paste -sd'|')"
  "$arv" "${srv[@]}" upload 1 "$work/local/odd.txt" --name "$odd" > /dev/null  # the server started afresh
  arv_case "records: a name with a tab" 0 "" "${srv[@]}" records 1
  check "arv records: the tab escaped" "1" "$(grep -c $'\ttab\\\\x09here\t' "$work/out" || true)"
  arv_case "--help" 0 "" --help
  contains "arv --help: on standard output" "usage: arv" "$work/out"
  arv_case "--version" 0 "" --version
  rc=0; "$devserver" --help > "$work/out" 2> "$work/err" || rc=$?
  check "devserver --help: exit 0" "0" "$rc"
  for option in --second-factor-code --max-upload --exit-with-parent --key-file; do
    contains "devserver --help names $option" "$option" "$work/out"
  done
  rc=0; "$devserver" --version > "$work/out" 2>&1 || rc=$?
  check "devserver --version" "0 1" "$rc $(grep -cE '^arcavel-devserver [0-9]' "$work/out")"
fi

checks_done "all checks passed"
