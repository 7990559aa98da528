#!/usr/bin/env bash
# End to end, as installed: the Debian packages built from this checkout are
# installed on this machine (as root), checked where Debian keeps things,
# browsed with the installed arvfs and plugin against the installed local
# vault server, registered in a Double Commander configuration and removed
# again; the user's settings stay; and the installed plugin registered by
# arvfs doublecmd-install in a real Double Commander under Xvfb
# (tests/host/doublecmd_install.sh; its screenshots in
# PACKAGES_DIR/doublecmd-install). lintian reports no error.
# Usage: installed_package.sh PACKAGES_DIR SOURCE_DIR
set -euo pipefail
packages=$(realpath "$1") source=$(realpath "$2")
source "$source/tests/lib/testlib.sh"
if [[ $(id -u) -ne 0 ]]; then
  echo "skip: installing a package needs root"
  exit 0
fi
testlib_work
remove_packages() {
  apt-get remove -y -qq -o DPkg::Lock::Timeout=300 arcavel arcavel-devserver > /dev/null 2>&1 || true
}
at_exit 'remove_packages'
at_exit 'pkill -f "$work/bin/doublecmd" 2>/dev/null || true'
deb=$(ls "$packages"/arcavel_*_amd64.deb)
devdeb=$(ls "$packages"/arcavel-devserver_*_amd64.deb)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch/arcavel

# ---- lintian: no errors (the warnings are printed).
lintian --tag-display-limit 0 "$deb" "$devdeb" > "$work/lintian" 2>&1 || true
sed 's/^/    /' "$work/lintian"
check "lintian: no errors" "0" "$(grep -c '^E:' "$work/lintian" || true)"

# ---- Install: the files where Debian keeps them.
apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" "$devdeb" > "$work/apt.log" 2>&1 || { cat "$work/apt.log"; exit 1; }
for f in /usr/bin/arvfs /usr/bin/arv /usr/bin/arcavel-devserver "$libdir/arcavel.wfx" "$libdir/arcavel-ui" \
         "$libdir/icons/acc.ico" /usr/share/man/man1/arvfs.1.gz /usr/share/man/man1/arv.1.gz \
         /usr/share/man/man1/arcavel-devserver.1.gz /usr/share/bash-completion/completions/arvfs \
         /usr/share/bash-completion/completions/arv /usr/share/doc/arcavel/README.md /usr/share/doc/arcavel/copyright \
         /usr/share/doc/arcavel-devserver/copyright; do
  check "installed: $f" "yes" "$([[ -e "$f" ]] && echo yes || echo no)"
done
# Every link of the installed README and docs leads to an installed file.
check "the installed documents' links resolve" "" "$(python3 - /usr/share/doc/arcavel << 'PY'
import pathlib, re, sys
root = pathlib.Path(sys.argv[1])
for page in [root / "README.md", *sorted((root / "docs").rglob("*.md"))]:
    for target in re.findall(r"\]\(([^)#\s]+)", page.read_text(encoding="utf-8")):
        if "://" not in target and not (page.parent / target).exists():
            print(f"{page.relative_to(root)} -> {target}")
PY
)"
check "the devserver is a package of its own" "arcavel-devserver" "$(dpkg -S /usr/bin/arcavel-devserver | cut -d: -f1)"
check "the tools tell the packaged version" "arvfs $(dpkg-query -W -f '${Version}' arcavel)" "$(/usr/bin/arvfs --version)"

# ---- The installed arvfs finds the installed plugin without options.
export ARCAVEL_REGISTRY_HKCU=$work/user.reg ARCAVEL_REGISTRY_HKLM=$work/machine.reg
check "arvfs finds the installed plugin" "__ use F3 to view HELP __" \
  "$(cd "$work" && /usr/bin/arvfs ls / | cut -f1 | head -1)"

# ---- Browsing, as the suite does it for the build.
bash "$source/tests/e2e/arvfs_browse.sh" /usr/bin/arvfs "$libdir/arcavel.wfx" /usr/bin/arcavel-devserver \
  > "$work/browse.log" 2>&1 && rc=0 || rc=$?
grep -v '^ok' "$work/browse.log" | sed 's/^/    /' || true
check "the browsing suite passes with the installed files" "0" "$rc"

# ---- Double Commander: registered once, with a copy of the file as it was,
# nothing else changed; removed again; refused while it runs.
cfg=$work/doublecmd
mkdir -p "$cfg"
cp "$source/tests/fixtures/doublecmd.xml" "$cfg/doublecmd.xml"
/usr/bin/arvfs doublecmd-install --config-dir "$cfg" > "$work/out" 2>&1 && rc=0 || rc=$?
check "doublecmd-install: done" "0" "$rc"
check "doublecmd-install: one entry with the installed path" "1" \
  "$(grep -c "<Name>Arcavel</Name>" "$cfg/doublecmd.xml")"
contains "doublecmd-install: the installed plugin's path" "<Path>$libdir/arcavel.wfx</Path>" "$cfg/doublecmd.xml"
check "doublecmd-install: the file as it was is kept" "" \
  "$(cmp "$cfg/doublecmd.xml.arcavel-backup" "$source/tests/fixtures/doublecmd.xml" 2>&1)"
# Everything but the new entry's lines is as it was.
grep -v -e '<WfxPlugin Enabled="True">$' -e '<Name>Arcavel</Name>' -e "<Path>$libdir/arcavel.wfx</Path>" \
  "$cfg/doublecmd.xml" > "$work/without"
grep -v -e '<WfxPlugin Enabled="True">$' "$source/tests/fixtures/doublecmd.xml" > "$work/original"
check "doublecmd-install: nothing else changed" "" \
  "$(diff <(grep -v '</WfxPlugin>' "$work/original") <(grep -v '</WfxPlugin>' "$work/without"))"
inode=$(stat -c %i "$cfg/doublecmd.xml")
/usr/bin/arvfs doublecmd-install --config-dir "$cfg" > "$work/out" 2>&1
contains "doublecmd-install twice: nothing to do" "nothing changed" "$work/out"
check "doublecmd-install twice: the file untouched" "$inode" "$(stat -c %i "$cfg/doublecmd.xml")"
/usr/bin/arvfs doublecmd-uninstall --config-dir "$cfg" > "$work/out" 2>&1
check "doublecmd-uninstall: the file as it was" "" "$(cmp "$cfg/doublecmd.xml" "$source/tests/fixtures/doublecmd.xml" 2>&1)"
# A process of this user named doublecmd that runs on this configuration:
# refused, naming it, nothing written. One that runs on another folder is
# no reason to refuse.
mkdir -p "$work/bin" "$work/other-cfg"
# A shell script keeps its own name and arguments in /proc (exec would not).
printf '#!/bin/sh\nsleep 30\n' > "$work/bin/doublecmd"
chmod +x "$work/bin/doublecmd"
"$work/bin/doublecmd" --config-dir="$cfg" &
running=$!
sleep 0.3
before=$(md5sum < "$cfg/doublecmd.xml")
/usr/bin/arvfs doublecmd-install --config-dir "$cfg" > "$work/out" 2>&1 && rc=0 || rc=$?
pkill -P "$running" 2> /dev/null || true
check "doublecmd-install while it runs: refused" "1" "$rc"
contains "doublecmd-install while it runs: says which process" "Double Commander (process " "$work/out"
check "doublecmd-install while it runs: nothing written" "$before" "$(md5sum < "$cfg/doublecmd.xml")"
"$work/bin/doublecmd" --config-dir "$work/other-cfg" &
running=$!
sleep 0.3
/usr/bin/arvfs doublecmd-install --config-dir "$cfg" > "$work/out" 2>&1 && rc=0 || rc=$?
pkill -P "$running" 2> /dev/null || true
check "doublecmd-install while one runs on another folder: done" "0" "$rc"
/usr/bin/arvfs doublecmd-uninstall --config-dir "$cfg" > /dev/null 2>&1

# ---- A real Double Commander: the installed plugin registered by arvfs
# doublecmd-install, F12 to it, signed in, the boxes listed.
if command -v doublecmd > /dev/null && command -v Xvfb > /dev/null; then
  started=$(date +%s)
  timeout 300 bash "$source/tests/host/doublecmd_install.sh" /usr/bin/arvfs /usr/bin/arcavel-devserver \
    "$packages/doublecmd-install" > "$work/dc-install.log" 2>&1 && rc=0 || rc=$?
  sed 's/^/    /' "$work/dc-install.log"
  echo "    (Double Commander with the installed plugin: $(( $(date +%s) - started )) s)"
  check "Double Commander with the installed plugin: every check" "0" "$rc"
else
  echo "skip: no Double Commander or Xvfb here for the installed plugin"
fi

# ---- Removing the packages leaves the user's settings.
printf 'Windows Registry Editor Version 5.00\r\n\r\n; the user'"'"'s own\r\n' > "$work/user.reg"
remove_packages
check "removed: no arvfs" "no" "$([[ -e /usr/bin/arvfs ]] && echo yes || echo no)"
check "removed: no plugin" "no" "$([[ -e "$libdir/arcavel.wfx" ]] && echo yes || echo no)"
contains "removed: the user's settings stay" "the user's own" "$work/user.reg"

checks_done "all checks passed"
