#!/usr/bin/env bash
# The layering check must refuse each planted violation in a copy of src/:
# an upward include, a sibling include, and platform headers outside
# src/platform; and it must accept the copy again once the plant is gone.
set -euo pipefail
check=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

plants=(
  'model/object.cpp|#include "host/totalcmd_plugin.h"'
  'settings/session.cpp|#include "engine/common_plugin.h"'
  'client/client.cpp|#include "settings/session.h"'
  'common/text.cpp|#include <unistd.h>'
  'client/uri.cpp|#include <openssl/x509.h>'
  'engine/panel_list.cpp|#include <curl/curl.h>'
  'model/json.cpp|#include <windows.h>'
  'common/base64.cpp|#include "base64_detail.h"'
)

failed=0
for plant in "${plants[@]}"; do
  file=${plant%%|*}
  line=${plant#*|}
  rm -rf "$work/src"
  cp -r "$src" "$work/src"
  printf '%s\n' "$line" >> "$work/src/$file"
  if out=$(bash "$check" "$work/src" 2>&1); then
    echo "NOT REFUSED: $line in $file"
    failed=1
  elif ! grep -q "^$file:" <<<"$out"; then
    echo "refused, but without naming $file: $out"
    failed=1
  else
    echo "refused: $line in $file"
  fi
done

rm -rf "$work/src"
cp -r "$src" "$work/src"
if ! bash "$check" "$work/src" >/dev/null; then
  echo "the unchanged copy was refused"
  failed=1
fi
exit $failed
