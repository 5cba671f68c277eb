#!/bin/sh
# Whole-process time of doc_extract against antiword and catdoc over the DOC
# files of the corpus (see bench/common/peer_rounds.sh).
# Usage: bench/doc/peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]
. "$(dirname "$0")/../common/peer_rounds.sh"
# Documents every tool can open: no encrypted or broken ones.
find "$corpus" -type f \( -name '*.doc' -o -name '*.DOC' \) | grep -v -e password -e protected -e badfile | sort >"$list"
echo "$(wc -l <"$list") documents, $rounds rounds"
time_rounds doc_extract "\"$build/bin/doc_extract\" \"\$f\" \"$out/text\""
time_rounds antiword "antiword -m UTF-8.txt \"\$f\" >\"$out/text\" 2>/dev/null"
time_rounds catdoc "catdoc -d utf-8 \"\$f\" >\"$out/text\" 2>/dev/null"
