#!/usr/bin/env bash
# Keeps the layers pointing down. Each folder of src/ may include only the
# folders its line of the table names:
#   host -> engine, dialogs, renderers        engine -> contract, client, settings
#   renderers -> dialogs                      dialogs -> model, settings
#   contract -> model                         client -> model
#   (model, settings) -> platform ports -> common
# contract/ is what a host may rely on; the tools in tools/ include only the
# folders of src/ their line names (arvfs: the contract, never the plugin's
# insides). The tables hold exactly the edges the code uses: one that nothing
# uses is reported too, so that a table never allows more than is needed.
# Outside src/platform (and the renderers, which draw with the system's own
# controls) src/ includes only the C++ standard library with <...>:
# OpenSSL, curl, POSIX and Win32 headers live behind the platform ports.
# Usage: check-layers.sh [ROOT]    (ROOT holds src/ and tools/)
#        exit 1 with one line per violation.
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
[ -d "$root/src" ] || { echo "check-layers: no folder $root/src" >&2; exit 2; }

declare -A allowed=(
  [common]="common"
  [platform]="common platform"
  [model]="common platform model"
  [settings]="common platform settings"
  [client]="common platform model client"
  [contract]="common model contract"
  [dialogs]="common platform model settings dialogs"
  [engine]="common platform model settings client contract engine"
  [renderers]="common platform dialogs renderers"
  [host]="common platform model settings client contract dialogs engine renderers host"
)
# What each tool may include of src/ and of tools/cli (what the command-line
# tools share); its own files are named from its folder.
declare -A tools=(
  [arvfs]="cli common contract dialogs platform"
  [arv]="cli common platform model client"
  [arcavel-ui]="common dialogs"
  [devserver]="cli common model platform"
  [cli]=""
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

declare -A used=()

# check FILE_REL LAYER ALLOWED_LIST KIND: one file's includes.
check_file() {
  local rel=$1 layer=$2 list=$3 kind=$4 line number text target target_layer
  while IFS= read -r line; do
    number=${line%%:*}
    text=${line#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      if [[ $target == *..* ]]; then
        report "$rel:$number: \"$target\" climbs out of its folder (name a layer: \"<folder>/file.h\")"
        continue
      fi
      # The tool's own files, named from its folder.
      [ "$kind" = tool ] && [ -f "$root/tools/$layer/$target" ] && continue
      if [[ $target != */* ]]; then
        report "$rel:$number: \"$target\" names no layer (write \"<folder>/$target\")"
        continue
      fi
      target_layer=${target%%/*}
      if [[ " $list " != *" $target_layer "* ]]; then
        if [ "$kind" = tool ]; then
          report "$rel:$number: the tool $layer may not include $target (tools reach the plugin through contract/)"
        else
          report "$rel:$number: $layer may not include $target (a higher or a sibling layer)"
        fi
      else
        used["$kind:$layer:$target_layer"]=1
      fi
    elif [[ $text =~ \#[[:space:]]*include[[:space:]]*\<([^\>]+)\> ]]; then
      target=${BASH_REMATCH[1]}
      if [ "$kind" = layer ] && [ "$layer" != platform ] && [ "$layer" != renderers ] &&
        [[ $std_headers != *" $target "* ]]; then
        report "$rel:$number: <$target> is a platform or library header: reach it through a port in src/platform"
      fi
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$root/$rel" || true)
}

# check_tree FOLDER TABLE KIND WHAT: every source file below FOLDER (src or
# tools) by the line of TABLE for its first folder there.
check_tree() {
  local folder=$1 kind=$3 what=$4 file rel part
  local -n table=$2
  while IFS= read -r -d '' file; do
    rel=${file#"$root"/}
    part=${rel#"$folder"/}
    part=${part%%/*}
    if [ -z "${table[$part]+x}" ]; then
      report "$rel: $what '$part' has no line in the table (add it to scripts/check-layers.sh)"
      continue
    fi
    check_file "$rel" "$part" "${table[$part]}" "$kind"
  done < <(find "$root/$folder" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
}
check_tree src allowed layer folder
if [ -d "$root/tools" ]; then check_tree tools tools tool tool; fi

# Edges a table allows and nothing uses.
for layer in "${!allowed[@]}"; do
  for target in ${allowed[$layer]}; do
    [ "$target" = "$layer" ] || [ -n "${used[layer:$layer:$target]+x}" ] ||
      report "scripts/check-layers.sh: $layer may include $target, but nothing does (take it out of the table)"
  done
done
if [ -d "$root/tools" ]; then
  for tool in "${!tools[@]}"; do
    for target in ${tools[$tool]}; do
      [ -n "${used[tool:$tool:$target]+x}" ] ||
        report "scripts/check-layers.sh: the tool $tool may include $target, but nothing does (take it out of the table)"
    done
  done
fi

if [ "$violations" -gt 0 ]; then
  echo "check-layers: $violations include(s) or table entries break the layering" >&2
  exit 1
fi
echo "check-layers: every include of $root/src and $root/tools points down"
