#!/usr/bin/env bash
# The layering check must refuse each planted violation in a copy of src/
# and tools/: an upward include, a sibling include, platform headers outside
# src/platform, a tool reaching into the plugin past its contract, and a
# table that allows an edge nothing uses; and it must accept the copy again
# once the plant is gone.
set -euo pipefail
check=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

plants=(
  'src/model/object.cpp|#include "host/totalcmd_plugin.h"'
  'src/settings/session.cpp|#include "engine/common_plugin.h"'
  'src/client/client.cpp|#include "settings/session.h"'
  'src/engine/panel_list.cpp|#include "dialogs/dialog_model.h"'
  'src/common/text.cpp|#include <unistd.h>'
  'src/client/uri.cpp|#include <openssl/x509.h>'
  'src/engine/panel_list.cpp|#include <curl/curl.h>'
  'src/model/json.cpp|#include <windows.h>'
  'src/common/base64.cpp|#include "base64_detail.h"'
  'tools/arvfs/main.cpp|#include "host/fixed_entries.h"'
  'tools/arvfs/main.cpp|#include "model/json.h"'
  'tools/arvfs/main.cpp|#include "../../src/engine/arv_panel.h"'
  'tools/arcavel-ui/main.cpp|#include "client/client.h"'
)

copy() {
  rm -rf "$work/root"
  mkdir -p "$work/root"
  cp -r "$root/src" "$root/tools" "$work/root/"
  cp "$check" "$work/check.sh"
}

failed=0
for plant in "${plants[@]}"; do
  file=${plant%%|*}
  line=${plant#*|}
  copy
  printf '%s\n' "$line" >> "$work/root/$file"
  if out=$(bash "$work/check.sh" "$work/root" 2>&1); then
    echo "NOT REFUSED: $line in $file"
    failed=1
  elif ! grep -q "^$file:" <<<"$out"; then
    echo "refused, but without naming $file: $out"
    failed=1
  else
    echo "refused: $line in $file"
  fi
done

# A table that allows more than the code uses.
for table in 's/\[arcavel-ui\]="common dialogs"/[arcavel-ui]="common dialogs model"/' \
             's/\[dialogs\]="common platform model settings dialogs"/[dialogs]="common platform model settings client dialogs"/'; do
  copy
  sed -i "$table" "$work/check.sh"
  if cmp -s "$check" "$work/check.sh"; then
    echo "the table plant did not apply: $table"
    failed=1
  elif out=$(bash "$work/check.sh" "$work/root" 2>&1); then
    echo "NOT REFUSED: an unused edge ($table)"
    failed=1
  elif ! grep -q "but nothing does" <<<"$out"; then
    echo "refused, but not for the unused edge: $out"
    failed=1
  else
    echo "refused: $(grep "but nothing does" <<<"$out")"
  fi
done

copy
if ! bash "$work/check.sh" "$work/root" >/dev/null; then
  echo "the unchanged copy was refused"
  failed=1
fi
exit $failed
