#!/bin/sh
# Whole-process time of ppt_extract and loaddoc against catdoc's catppt over
# the PPT files of the corpus (see bench/common/peer_rounds.sh).
# Usage: bench/ppt/peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]
. "$(dirname "$0")/../common/peer_rounds.sh"
# Presentations every tool can open: no encrypted or broken ones.
find "$corpus/ppt" -type f -name '*.ppt' | grep -v -e Password -e clusterfuzz | sort >"$list"
echo "$(wc -l <"$list") presentations, $rounds rounds"
time_rounds ppt_extract "\"$build/bin/ppt_extract\" \"\$f\" \"$out/text\""
time_rounds loaddoc "\"$build/bin/loaddoc\" \"\$f\" \"$out/text\" 2>/dev/null"
time_rounds catppt "catppt -d utf-8 \"\$f\" >\"$out/text\" 2>/dev/null"
