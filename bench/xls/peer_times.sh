#!/bin/sh
# Whole-process time of xls_extract against catdoc's xls2csv over the XLS
# files of the corpus (each tool run once per file, ROUNDS rounds), as the
# CPU and wall seconds /usr/bin/time reports for each whole round.
# Usage: bench/xls/peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]
build=${1:?usage: peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]}
corpus=${2:-$(dirname "$0")/../../../shared/corpus}
rounds=${3:-5}
list=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$list" "$out"' EXIT
find "$corpus/xls" -type f -name '*.xls' | sort >"$list"
echo "$(wc -l <"$list") documents, $rounds rounds"
for tool in xls_extract loaddoc xls2csv; do
  case $tool in
    xls_extract) cmd="\"$build/bin/xls_extract\" \"\$f\" \"$out/text\" 2>/dev/null" ;;
    loaddoc) cmd="\"$build/bin/loaddoc\" \"\$f\" \"$out/text\" 2>/dev/null" ;;
    xls2csv) cmd="xls2csv -d utf-8 \"\$f\" >\"$out/text\" 2>/dev/null" ;;
  esac
  i=0
  while [ $i -lt "$rounds" ]; do
    /usr/bin/time -f "$tool %e s wall %U s user %S s system" \
      sh -c "while read -r f; do $cmd; done <\"$list\"" 2>&1 | tail -1
    i=$((i + 1))
  done
done
