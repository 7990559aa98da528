#!/usr/bin/env bash
# The command references docs/reference/<tool>.md, made from what the tools
# themselves print (--help) and the extra sections of their manual pages
# (packaging/linux/man-<tool>.h2m): the same sources as the manual pages, so
# the three never tell different stories.
#   reference-docs.sh BUILD           writes the files from the tools of BUILD
#   reference-docs.sh --check BUILD   fails, naming the file, when one is out of
#                                     date (a test runs this)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
check=
if [[ ${1:-} == --check ]]; then check=1; shift; fi
if [[ $# -ne 1 ]]; then echo "usage: reference-docs.sh [--check] BUILD" >&2; exit 2; fi
build=$1

# page TOOL: the reference page of TOOL on standard output.
page() {
  local tool=$1
  echo "# $tool"
  echo
  echo "<!-- Made by scripts/reference-docs.sh from \`$tool --help\` and"
  echo "     packaging/linux/man-$tool.h2m; edit those and run the script. -->"
  echo
  echo '```text'
  # A tool's --help may end with a failing status (arv prints it on bad use too).
  "$build/$tool" --help 2>&1 || true
  echo '```'
  # The manual page's sections, from the little roff they use: .B/.BR/.RB
  # words, .TP items, .nf/.fi blocks, \- for a dash.
  python3 - "$root/packaging/linux/man-$tool.h2m" << 'PY'
import re, sys
out, block, item = [], False, False
for line in open(sys.argv[1], encoding="utf-8").read().splitlines():
    line = line.replace("\\-", "-")
    section = re.fullmatch(r"\[(.+)\]", line)
    if section:
        out += ["", "## " + section.group(1).title(), ""]
        continue
    if line == ".nf":
        out.append("```text"); block = True; continue
    if line == ".fi":
        out.append("```"); block = False; continue
    if block:
        out.append(line); continue
    if line == ".TP":
        item = True; continue
    words = re.match(r"\.(B|BR|RB) (.*)", line)
    if words:
        kind, rest = words.groups()
        parts = rest.split(" ")
        if kind == "B":
            text = "**" + rest + "**"
        elif kind == "BR":
            text = "**" + parts[0] + "**" + "".join(parts[1:])
        else:
            text = parts[0] + "**" + " ".join(parts[1:-1] or parts[1:]) + "**" + (parts[-1] if len(parts) > 2 else "")
        if item:
            out.append("- " + text + ":"); item = False
        else:
            out.append(text)
        continue
    out.append(line)
# Joined into paragraphs: roff's line breaks inside one are not the reader's.
text, para = [], []
def flush():
    if para:
        text.append(re.sub(r" ([,.;:)])", r"\1", " ".join(para)).replace("( ", "("))
        para.clear()
inside = False
for line in out:
    if line.startswith("```"):
        flush(); text.append(line); inside = not inside; continue
    if inside:
        text.append(line); continue
    if line == "" or line.startswith("#") or line.startswith("- "):
        flush()
        if line.startswith("- "):
            para.append(line)
        else:
            text.append(line)
        continue
    para.append(line)
flush()
print("\n".join(re.sub(r"\n{3,}", "\n\n", "\n".join(text)).rstrip().split("\n")))
PY
}

mkdir -p "$root/docs/reference"
stale=0
for tool in arvfs arv arcavel-devserver; do
  file=$root/docs/reference/$tool.md
  if [[ -n $check ]]; then
    if ! diff -u "$file" <(page "$tool") > "$build/reference-$tool.diff" 2>&1; then
      echo "docs/reference/$tool.md is out of date (run scripts/reference-docs.sh $build):"
      sed 's/^/  /' "$build/reference-$tool.diff"
      stale=1
    fi
  else
    page "$tool" > "$file"
    echo "wrote docs/reference/$tool.md"
  fi
done
exit $stale
