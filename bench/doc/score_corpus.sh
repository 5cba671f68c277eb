#!/bin/sh
# Scores doc_extract on every DOC file of the corpus against the references
# beside them (LibreOffice's text, and the source project's expected text).
# Usage: bench/doc/score_corpus.sh BUILD_DIR [CORPUS_DIR]
build=${1:?usage: score_corpus.sh BUILD_DIR [CORPUS_DIR]}
corpus=${2:-$(dirname "$0")/../../../shared/corpus}
score=${TEXTSCORE:-$corpus/../tools/textscore}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-50s %4s  %-26s %-26s\n' file exit "ref: recall precision" "expected: recall precision"
find "$corpus" -type f \( -name '*.doc' -o -name '*.DOC' \) | sort | while read -r f; do
  name=$(basename "$f")
  "$build/bin/doc_extract" "$f" "$out/$name.txt" 2>/dev/null
  rc=$?
  ref=-; exp=-
  [ -f "$f.ref.txt" ] && [ -f "$out/$name.txt" ] &&
    ref=$("$score" "$out/$name.txt" "$f.ref.txt" | awk '{print $2, $4}')
  [ -f "$f.expected.txt" ] && [ -f "$out/$name.txt" ] &&
    exp=$("$score" "$out/$name.txt" "$f.expected.txt" | awk '{print $2, $4}')
  printf '%-50s %4s  %-26s %-26s\n' "$name" "$rc" "$ref" "$exp"
done
