#!/bin/sh
# Whole-process time of doc_extract against antiword and catdoc over the DOC
# files of the corpus (each tool run once per file, ROUNDS rounds), as the
# CPU and wall seconds /usr/bin/time reports for each whole round.
# Usage: bench/doc/peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]
build=${1:?usage: peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]}
corpus=${2:-$(dirname "$0")/../../../shared/corpus}
rounds=${3:-5}
list=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$list" "$out"' EXIT
# Documents every tool can open: no encrypted or broken ones.
find "$corpus" -type f \( -name '*.doc' -o -name '*.DOC' \) | grep -v -e password -e protected -e badfile | sort >"$list"
echo "$(wc -l <"$list") documents, $rounds rounds"
for tool in doc_extract antiword catdoc; do
  case $tool in
    doc_extract) cmd="\"$build/bin/doc_extract\" \"\$f\" \"$out/text\"" ;;
    antiword) cmd="antiword -m UTF-8.txt \"\$f\" >\"$out/text\" 2>/dev/null" ;;
    catdoc) cmd="catdoc -d utf-8 \"\$f\" >\"$out/text\" 2>/dev/null" ;;
  esac
  i=0
  while [ $i -lt "$rounds" ]; do
    /usr/bin/time -f "$tool %e s wall %U s user %S s system" \
      sh -c "while read -r f; do $cmd; done <\"$list\"" 2>&1 | tail -1
    i=$((i + 1))
  done
done
