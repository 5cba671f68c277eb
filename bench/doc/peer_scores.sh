#!/bin/sh
# Mean recall (and precision) against the corpus references (.ref.txt) of
# doc_extract and of the peers antiword, catdoc and wvText, over the DOC
# files every tool is given (encrypted and broken ones left out).
# Usage: bench/doc/peer_scores.sh BUILD_DIR [CORPUS_DIR]
build=${1:?usage: peer_scores.sh BUILD_DIR [CORPUS_DIR]}
corpus=${2:-$(dirname "$0")/../../../shared/corpus}
score=${TEXTSCORE:-$corpus/../tools/textscore}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
find "$corpus" -type f \( -name '*.doc' -o -name '*.DOC' \) | grep -v -e password -e protected -e badfile | sort |
  while read -r f; do [ -f "$f.ref.txt" ] && echo "$f"; done >"$out/list"
echo "$(wc -l <"$out/list") documents with a reference"
for tool in doc_extract antiword catdoc wvText; do
  case $tool in
    doc_extract) ;;
    *) command -v $tool >/dev/null || { echo "$tool: not installed"; continue; } ;;
  esac
  : >"$out/scores"
  while read -r f; do
    t="$out/text"
    rm -f "$t"
    case $tool in
      doc_extract) "$build/bin/doc_extract" "$f" "$t" 2>/dev/null ;;
      antiword) antiword -m UTF-8.txt "$f" >"$t" 2>/dev/null ;;
      catdoc) catdoc -d utf-8 "$f" >"$t" 2>/dev/null ;;
      wvText) wvText "$f" "$t" >/dev/null 2>&1 ;;
    esac
    [ -s "$t" ] || : >"$t"
    "$score" "$t" "$f.ref.txt" | awk -v n="$(basename "$f")" '{print n, $2, $4}' >>"$out/scores"
  done <"$out/list"
  awk -v tool=$tool '{r += $2; p += $3; n++; if ($2 < 0.99) low = low " " $1 "=" $2}
    END {printf "%-12s mean recall %.4f  mean precision %.4f  below .99:%s\n", tool, r / n, p / n, low}' "$out/scores"
done
