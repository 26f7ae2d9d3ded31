#!/usr/bin/env bash
# Holds the documents to what their readers need.
#
#   check-documents.sh BUILD_DIR      the manual pages of a Linux build, and
#                                     the Windows package's documents made
#                                     from this source (cmake/documents.cmake)
#   check-documents.sh --windows DIR  the Windows documents in DIR (an
#                                     unpacked ZIP)
#
# Windows documents: CR LF text; README.TXT plain text (no Markdown: no
# backticks, fences, HTML comments or headings made with "#"), no line
# longer than 79 characters; TARVELIN.TXT free of what applies on Linux only
# (/bin/sh, binfmt_misc, SIGPIPE). Manual pages: no word broken by a
# hyphen the source does not have (a file name split as SUBDm-/mdd.DAT), at
# three line lengths. Exits 77 (the suite's "skipped") when groff is not
# installed.
set -euo pipefail
failed=0
fault() {
  echo "$*"
  failed=1
}

windowsDocuments() {
  local dir=$1 f
  for f in README.TXT TARVELIN.TXT TARVELIN-STATS.TXT; do
    [ -f "$dir/$f" ] || { fault "$dir: no $f"; continue; }
    if grep -q $'[^\r]$\|^$' "$dir/$f"; then fault "$f: a line that does not end in CR LF"; fi
  done
  local readme=$dir/README.TXT
  if [ -f "$readme" ]; then
    awk '{ sub(/\r$/, ""); if (length($0) > 79) printf "README.TXT:%d: %d characters\n", NR, length($0) }' \
      "$readme" | grep . && fault "README.TXT: lines longer than 79 characters"
    grep -n '`\|<!--\|^#\|\*\*\|](' "$readme" && fault "README.TXT: Markdown"
  fi
  if [ -f "$dir/TARVELIN.TXT" ]; then
    grep -n '/bin/sh\|binfmt_misc\|SIGPIPE' "$dir/TARVELIN.TXT" && fault "TARVELIN.TXT: text that applies on Linux only"
  fi
  return 0
}

# Every line that a narrow rendering ends in a hyphen must end a piece of a
# word that the page has with that hyphen: the rendering at a length where
# nothing is broken holds the two pieces joined by it.
unbrokenWords() {
  local page=$1 width whole
  whole=$(groff -man -Tascii -P-c -P-b -P-u -rLL=2000n "$page" 2>/dev/null | tr -s ' ')
  for width in 60 78 100; do
    groff -man -Tascii -P-c -P-b -P-u -rLL=${width}n "$page" 2>/dev/null |
      awk '{ if (cut != "") { print cut $1; cut = "" } if ($NF ~ /[[:alnum:]]-$/) cut = $NF }' |
      while read -r word; do
        grep -qF -- "$word" <<<"$whole" || echo "$(basename "$page") at ${width} characters: $word"
      done
  done
}

if [ "${1:-}" = --windows ]; then
  windowsDocuments "${2:?usage: check-documents.sh --windows DIR}"
  exit $failed
fi

build=$(realpath "${1:?usage: check-documents.sh BUILD_DIR | --windows DIR}")
cd "$(dirname "$0")/.."
command -v groff >/dev/null || { echo "groff is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
version=$(sed -n 's/^project(tarvelin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake -DSOURCE_DIR="$PWD" -DOUTPUT_DIR="$out" -DPROJECT_VERSION="$version" -P cmake/documents.cmake
windowsDocuments "$out"
for page in "$build"/man/tarvelin.1 "$build"/man/tarvelin-stats.1 "$out"/tarvelin.1 "$out"/tarvelin-stats.1; do
  [ -f "$page" ] || { fault "no $page"; continue; }
  broken=$(unbrokenWords "$page")
  [ -z "$broken" ] || fault "words broken by hyphenation:"$'\n'"$broken"
done
[ $failed -eq 0 ] && echo "documents ok"
exit $failed
