#!/usr/bin/env bash
# The Windows DLL's interface: exactly the sixteen entry points exported, and
# only system libraries imported (no MinGW runtime DLL beside it).
# The install zip holds exactly the plugin, pluginst.inf and the readme.
# Usage: win_dll.sh PLUGIN_WFX64 INSTALL_ZIP
set -euo pipefail
dll=$1 zip=$2
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
exports=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$dump" | sed 1d | grep -oE '\] [A-Za-z_][A-Za-z0-9_]*$' | cut -c3- | sort)
expected=$(printf '%s\n' FsDeleteFileW FsDisconnectW FsExecuteFileW FsExtractCustomIconW FsFindClose FsFindFirstW \
  FsFindNextW FsGetDefRootName FsGetFileW FsInitW FsMkDirW FsPutFileW FsRemoveDirW FsRenMovFileW FsSetDefaultParams \
  FsStatusInfoW | sort)
imports=$(grep -oE 'DLL Name: .*' <<< "$dump" | cut -d' ' -f3 | tr 'A-Z' 'a-z' | sort -u)
failures=0
if [[ "$exports" != "$expected" ]]; then
  echo "FAIL exports: $(tr '\n' ' ' <<< "$exports")"; failures=1
else
  echo "ok   exactly the sixteen entry points are exported"
fi
unexpected=$(grep -vxE 'advapi32\.dll|bcrypt\.dll|comctl32\.dll|crypt32\.dll|kernel32\.dll|msvcrt\.dll|oleaut32\.dll|user32\.dll|ws2_32\.dll|gdi32\.dll|shell32\.dll|ole32\.dll' <<< "$imports" || true)
if [[ -n "$unexpected" ]]; then
  echo "FAIL imports beyond the system's: $(tr '\n' ' ' <<< "$unexpected")"; failures=1
else
  echo "ok   only system libraries are imported: $(tr '\n' ' ' <<< "$imports")"
fi
# Resources: the eleven icons, the two help pages, the version record (names
# and version texts are UTF-16 in the resource section).
resources=$(strings -el "$dll" | tr '\t' '\n' | sort -u)
missing=""
for name in 1ARV_ICON HELP_ICON LOG_ICON SBOX_ICON SPRV_ICON GBOX_ICON GPRV_ICON ACC_ICON SEC_ICON CERT_ICON \
    CRED_ICON HELP1 HELP2 "Arcavel vault plugin" "Arcavel.wfx64"; do
  grep -qxF -- "$name" <<< "$resources" || missing+=" $name"
done
if [[ -n "$missing" ]]; then
  echo "FAIL resources missing:$missing"; failures=1
else
  echo "ok   the eleven icons, the help pages and the version record are resources"
fi

zip=$(realpath "$zip") dll=$(realpath "$dll")
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
contents=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
if [[ "$contents" != "Arcavel.wfx64 pluginst.inf readme.txt " ]]; then
  echo "FAIL the zip holds: $contents"; failures=1
elif ! (cd "$unpacked" && cmake -E tar xf "$zip" && grep -q '^file=Arcavel.wfx64' pluginst.inf &&
          cmp -s Arcavel.wfx64 "$dll"); then
  echo "FAIL pluginst.inf does not name the plugin, or the zip's plugin is not the one built"; failures=1
else
  echo "ok   the zip holds the plugin, pluginst.inf and the readme"
fi
echo "size: $(stat -c %s "$dll") bytes (zip $(stat -c %s "$zip") bytes)"
exit $failures
