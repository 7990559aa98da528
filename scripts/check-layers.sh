#!/usr/bin/env bash
# Keeps the layers of src/ pointing down. Each folder may include only the
# folders below it:
#   host -> engine -> dialogs -> client -> (model, settings) -> platform -> common
#   host -> renderers -> dialogs (the dialog renderers built in the library)
# (client does not use settings; model and settings do not use each other).
# Outside src/platform (and the renderers, which draw with the system's own
# controls) only the C++ standard library is included with <...>:
# OpenSSL, curl, POSIX and Win32 headers live behind the platform ports.
# Usage: check-layers.sh [SRC_DIR]    exit 1 with one line per violation.
set -euo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
[ -d "$src" ] || { echo "check-layers: no folder $src" >&2; exit 2; }

declare -A allowed=(
  [common]="common"
  [platform]="common platform"
  [model]="common platform model"
  [settings]="common platform settings"
  [client]="common platform model client"
  [dialogs]="common platform model settings client dialogs"
  [engine]="common platform model settings client dialogs engine"
  [renderers]="common platform model dialogs renderers"
  [host]="common platform model settings client dialogs engine renderers host"
)

# The C++ standard library (and its C headers in their <c...> form).
std_headers=" algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
 climits clocale cmath codecvt compare complex concepts condition_variable cstdarg cstddef cstdint cstdio
 cstdlib cstring ctime cwchar cwctype deque exception filesystem forward_list fstream functional
 initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map memory mutex new
 numbers numeric optional ostream queue random ranges ratio regex set shared_mutex source_location span
 sstream stack stdexcept streambuf string string_view system_error thread tuple type_traits typeindex
 typeinfo unordered_map unordered_set utility variant vector version "
std_headers=" $(echo $std_headers) "

violations=0
report() {
  echo "$1"
  violations=$((violations + 1))
}

while IFS= read -r -d '' file; do
  rel=${file#"$src"/}
  layer=${rel%%/*}
  if [ -z "${allowed[$layer]+x}" ]; then
    report "$rel: folder '$layer' has no place in the layers (add it to scripts/check-layers.sh)"
    continue
  fi
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      if [[ $target != */* ]]; then
        report "$rel:$number: \"$target\" names no layer (write \"<folder>/$target\")"
        continue
      fi
      target_layer=${target%%/*}
      if [[ " ${allowed[$layer]} " != *" $target_layer "* ]]; then
        report "$rel:$number: $layer may not include $target (a higher or a sibling layer)"
      fi
    elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      target=${BASH_REMATCH[1]}
      if [ "$layer" != platform ] && [ "$layer" != renderers ] && [[ $std_headers != *" $target "* ]]; then
        report "$rel:$number: <$target> is a platform or library header: reach it through a port in src/platform"
      fi
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$violations" -gt 0 ]; then
  echo "check-layers: $violations include(s) break the layering" >&2
  exit 1
fi
echo "check-layers: every include of $src points down"
