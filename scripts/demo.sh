#!/usr/bin/env bash
# The demo: builds the plugin and arvfs, seeds a user registry with two saved
# sessions in a temporary config folder, and drives the plugin as a file
# manager would.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

build=build/release
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
mkdir -p "$config/arcavel-wfx"
cp demo/sessions.reg "$config/arcavel-wfx/registry.reg"
export XDG_CONFIG_HOME=$config
export ARCAVEL_REGISTRY_HKLM=$config/no-machine-wide-settings.reg

# Runs arvfs as typed, showing its exit status when it is not 0 (the demo
# shows some failures on purpose).
run() {
  echo; echo "\$ arvfs $*"
  local rc=0
  "$build/arvfs" "$@" || rc=$?
  [[ $rc -eq 0 ]] || echo "(exit status $rc)"
  return $rc
}
echo "Plugin: $build/arcavel.wfx (entry points: $(nm -D --defined-only "$build/arcavel.wfx" | grep -c ' Fs'))"
echo "Settings: $config/arcavel-wfx/registry.reg (two sessions: Office and Lab)"
run ls '\'
run ls /
run ls '\Nope' || true

# The local vault server with its demo vault, and the client library behind
# the plugin driven through arv.
"$build/arcavel-devserver" --listen 127.0.0.1:0 --port-file "$config/port" --cert-file "$config/server.pem" \
  --exit-with-parent 2> "$config/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true; rm -rf "$config"' EXIT
for _ in $(seq 100); do [[ -s "$config/port" ]] && break; sleep 0.05; done
export ARV_URL=https://127.0.0.1:$(cat "$config/port") ARV_PASSWORD=demo
arv() { echo; echo "\$ arv $*"; "$build/arv" --user Admin --insecure "$@" < /dev/null; }
echo
echo "Local vault server: $ARV_URL (user Admin, password demo, access code 1234)"

# Browsing it through the plugin: a session "Vault" for the server, entered
# with Enter on its entry, then walked level by level in one load. The
# server's self-signed certificate is trusted on first contact (its SHA-1 is
# kept with the session); the prompts for domain, user name and password are
# answered in order ("" keeps the preset).
printf '\r\n[HKEY_CURRENT_USER\\Software\\QNL\\Arcavel TC Plugin\\Sessions\\Vault]\r\n"URL"="%s"\r\n"Username"="Admin"\r\n' \
  "$ARV_URL" >> "$config/arcavel-wfx/registry.reg"
cat > "$config/browse" <<'SCRIPT'
ls /
open /Vault.<ARV>
ls
cd "Office (Admin)"
ls
ls "/Vault/Projects (Admin)" "/Vault/Projects (Admin)/Alpha (Admin)" "/Vault/!!__Help & Logout __!!"
SCRIPT
echo; echo "\$ arvfs --trust-new-certificates --answer '' --answer '' --answer demo run browse"; sed 's/^/    /' "$config/browse"
"$build/arvfs" --trust-new-certificates --answer '' --answer '' --answer demo run "$config/browse" < /dev/null
echo "(the session now holds the server's certificate: $(grep -a 'Server Certificate SHA1' "$config/arcavel-wfx/registry.reg" | tr -d '\r'))"
run --answer '' --answer '' --answer wrong ls /Vault || true

# Copying through the plugin: a record out, a local file in and out again, an
# edit stored back in place (Enter, the host's copy, the editor, the upload),
# and a session entry out as a session file. The access code (1234) is asked
# once, when the first record is read.
printf 'Notes written on %s\n' "$(date -u +%F)" > "$config/notes.txt"
cat > "$config/copy" <<SCRIPT
get "/Vault/Office (Admin)/contract.txt" $config/contract-out.txt
put $config/notes.txt "/Vault/Office (Admin)/notes.txt"
get "/Vault/Office (Admin)/notes.txt" $config/notes-back.txt
open "/Vault/Office (Admin)/notes.txt"
get --overwrite "/Vault/Office (Admin)/notes.txt" $config/tmp/notes.txt
system echo Edited in the demo>> $config/tmp/notes.txt
put --overwrite $config/tmp/notes.txt "/Vault/Office (Admin)/notes.txt"
get --overwrite "/Vault/Office (Admin)/notes.txt" $config/notes-edited.txt
get /Vault.<ARV> $config/Vault.ARV
ls "/Vault/Office (Admin)"
SCRIPT
mkdir -p "$config/tmp"
echo; echo "\$ arvfs --answer '' --answer '' --answer demo --answer 1234 run copy"; sed 's/^/    /' "$config/copy"
TMPDIR=$config/tmp "$build/arvfs" --answer '' --answer '' --answer demo --answer 1234 run "$config/copy" < /dev/null
echo "(out: $(head -1 "$config/contract-out.txt"); in and out again: $(cmp -s "$config/notes.txt" "$config/notes-back.txt" && echo identical || echo DIFFERENT);"
echo " after the edit: $(tail -1 "$config/notes-edited.txt"); the editor's copy overwritten: $(head -c 8 "$config/tmp/notes.txt");"
echo " session file: $(grep -a -c 'URL' "$config/Vault.ARV") URL line)"

# The plugin's own dialogs, answered from a script: the login dialog, then
# Alt+Enter on an account: its dialog asks the access code when Show is
# pressed, reveals the password, and Hide empties the field again.
cat > "$config/dialogs" <<SCRIPT
expect TLoginDialogExt Login to Vault
set edtArvPswd demo
press btnConnect
closed 1
expect TAccountDialogForm Edit Account
check edtPassword text=
press sbShowPswd
expect TAccessCodeDialog Vault
set edtArvAccessCode 1234
press btnOK
closed 1
check edtPassword text=Mail-Pa55
press sbHidePswd
check edtPassword text=
press btnCancel
closed 2
SCRIPT
printf '%s\n' 'ls "/Vault/Office (Admin)"' 'props "/Vault/Office (Admin)/mail.account"' > "$config/props"
echo; echo "\$ arvfs --dialogs dialogs run props"; sed 's/^/    /' "$config/props"
"$build/arvfs" --dialogs "$config/dialogs" run "$config/props" < /dev/null 2> "$config/dialogs.log" &&
  echo "(the dialog script matched: $(grep -c '^dialog: < ' "$config/dialogs.log") steps)" ||
  { sed 's/^/    /' "$config/dialogs.log"; echo "(the dialog script did NOT match)"; }
grep -E '^dialog: (T[A-Za-z]+ "| +> edtPassword)' "$config/dialogs.log" | sed 's/^dialog: /    /'

arv status
# Trust by pin: the server's own certificate (self-signed) is accepted when its
# SHA-1 matches, and a different certificate is refused.
pin=$(openssl x509 -in "$config/server.pem" -noout -fingerprint -sha1 | cut -d= -f2)
pinned() { echo; echo "\$ arv --pin $1 status"; "$build/arv" --user Admin --pin "$1" status < /dev/null; }
pinned "$pin"
pinned "00${pin:2}" || echo "(refused: the pin does not match)"
arv boxes
arv boxes 2
arv records 1
ARV_ACCESS_CODE=1234 arv show 10
ARV_ACCESS_CODE=1234 arv download 12 "$config/contract.txt" && echo "(downloaded: $(head -1 "$config/contract.txt"))"
# What the server holds, not what it lists back: a certificate uploaded with
# the password that opens its file keeps it, beside the stored file's name.
printf -- '-----BEGIN CERTIFICATE-----\nMIIBZGVtbw==\n-----END CERTIFICATE-----\n' > "$config/web.pem"
ARV_FILE_PASSWORD=web-Pa55 arv upload 1 "$config/web.pem"
echo; echo "\$ curl -sk \$ARV_URL/__control/records   # the record as the server holds it"
curl -sk "$ARV_URL/__control/records" | python3 -c '
import json, sys
for r in json.load(sys.stdin)["records"]:
    if r["record"].get("name") == "web.pem":
        print("    " + json.dumps({k: r["record"][k] for k in ("template", "name", "attributes") if k in r["record"]}))'
# Account self-service: a generated password, and the server's rating of one.
arv gen-password
ARV_CHECK_PASSWORD='Correct-Horse-Battery-42!' arv check-password
# Search and the agent side: stations of a configuration and today's password of one.
arv search mai
arv stations 'Office PCs'
arv agent-password 'Office PCs' WINDOWS PC-ANN administrator

# The vault as a folder any program reads (Linux, FUSE 3): signed in on the
# terminal first, read-only, an account's text without its password (that
# takes --secrets); unmounted again, which signs out.
if [[ -e /dev/fuse ]] && command -v fusermount3 > /dev/null; then
  mnt=$config/vault
  mkdir -p "$mnt"
  echo; echo "\$ arvfs mount --session Vault $mnt"
  "$build/arvfs" --answer '' --answer '' --answer demo --answer 1234 mount --session Vault "$mnt" \
    < /dev/null > /dev/null 2> "$config/mount.err" &
  mounted=$!
  for _ in $(seq 200); do mountpoint -q "$mnt" && break; sleep 0.05; done
  if mountpoint -q "$mnt"; then
    sed 's/^/    /' "$config/mount.err"
    box="$mnt/Vault/Office (Admin)"
    echo; echo "\$ ls -l \"\$mnt/Vault/Office (Admin)\""; ls -l "$box" | sed 's/^/    /'
    echo; echo "\$ head -1 \"\$mnt/Vault/Office (Admin)/contract.txt\""; head -1 "$box/contract.txt" | sed 's/^/    /'
    echo; echo "\$ cat \"\$mnt/Vault/Office (Admin)/mail.account\""; sed 's/^/    /' "$box/mail.account"
    echo; echo "\$ fusermount3 -u \$mnt"
    fusermount3 -u "$mnt"
    wait "$mounted" || true
    mountpoint -q "$mnt" && echo "(still mounted)" || echo "(unmounted, signed out)"
  else
    echo "(the mount did not come up)"; sed 's/^/    /' "$config/mount.err"
    kill "$mounted" 2> /dev/null || true
  fi
else
  echo; echo "(no /dev/fuse here: arvfs mount is left out)"
fi
