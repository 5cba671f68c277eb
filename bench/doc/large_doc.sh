#!/bin/sh
# Peak memory and CPU of loaddoc, catdoc and antiword on large Word
# documents made by make_large_doc from a corpus document (1 MB and 50 MB of
# WordDocument stream), as /usr/bin/time reports them for each whole process.
# Usage: bench/doc/large_doc.sh BUILD_DIR [CORPUS_DIR]
build=${1:?usage: large_doc.sh BUILD_DIR [CORPUS_DIR]}
corpus=${2:-$(dirname "$0")/../../../shared/corpus}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for size in 1 50; do
  doc="$out/large$size.doc"
  "$build/bin/make_large_doc" "$corpus/doc/textract_raw_text.doc" "$doc" "$size" || exit 1
  for tool in loaddoc catdoc antiword; do
    case $tool in
      loaddoc) cmd="\"$build/bin/loaddoc\" \"$doc\" \"$out/text\" 2>/dev/null" ;;
      catdoc) cmd="catdoc -d utf-8 \"$doc\" >\"$out/text\" 2>/dev/null" ;;
      antiword) cmd="antiword -m UTF-8.txt \"$doc\" >\"$out/text\" 2>/dev/null" ;;
    esac
    /usr/bin/time -f "$tool ${size} MB: %U s user %S s system %M KB peak" sh -c "exec $cmd" 2>&1 | tail -1
  done
done
