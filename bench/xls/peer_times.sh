#!/bin/sh
# Whole-process time of xls_extract and loaddoc against catdoc's xls2csv over
# the XLS files of the corpus (see bench/common/peer_rounds.sh).
# Usage: bench/xls/peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]
. "$(dirname "$0")/../common/peer_rounds.sh"
find "$corpus/xls" -type f -name '*.xls' | sort >"$list"
echo "$(wc -l <"$list") documents, $rounds rounds"
time_rounds xls_extract "\"$build/bin/xls_extract\" \"\$f\" \"$out/text\" 2>/dev/null"
time_rounds loaddoc "\"$build/bin/loaddoc\" \"\$f\" \"$out/text\" 2>/dev/null"
time_rounds xls2csv "xls2csv -d utf-8 \"\$f\" >\"$out/text\" 2>/dev/null"
