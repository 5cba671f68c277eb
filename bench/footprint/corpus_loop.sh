#!/bin/sh
# One pass of one tool over the corpus documents of one kind, for timing as a
# whole process against its peers (e.g. under /usr/bin/time -v):
#   bench/footprint/corpus_loop.sh TOOL KIND [BIN_DIR] [CORPUS_DIR]
# TOOL: loaddoc, tco, antiword, catdoc or docx2txt; KIND: doc, rtf, docx or odt.
# Encrypted and deliberately broken documents are left out: not every peer
# can open them.
tool=${1:?usage: corpus_loop.sh TOOL KIND [BIN_DIR] [CORPUS_DIR]}
kind=${2:?usage: corpus_loop.sh TOOL KIND [BIN_DIR] [CORPUS_DIR]}
bin=${3:-$(dirname "$0")/../../build/bin}
corpus=${4:-$(dirname "$0")/../../../shared/corpus}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
find "$corpus" -type f -iname "*.$kind" | grep -v -e password -e protected -e badfile -e encrypted | sort |
  while read -r f; do
    case $tool in
      loaddoc) "$bin/loaddoc" "$f" "$out/text" 2>/dev/null ;;
      tco) "$bin/tco" "$kind" "$f" "$out/text.txt" >/dev/null 2>&1 ;;
      antiword) antiword -m UTF-8.txt "$f" >"$out/text" 2>/dev/null ;;
      catdoc) catdoc -d utf-8 "$f" >"$out/text" 2>/dev/null ;;
      docx2txt) docx2txt "$f" "$out/text" >/dev/null 2>&1 ;;
      *) echo "unknown tool $tool" >&2; exit 2 ;;
    esac
  done
