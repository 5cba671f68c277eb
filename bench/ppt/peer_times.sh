#!/bin/sh
# Whole-process time of ppt_extract and loaddoc against catdoc's catppt over
# the PPT files of the corpus (each tool run once per file, ROUNDS rounds),
# as the CPU and wall seconds /usr/bin/time reports for each whole round.
# Usage: bench/ppt/peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]
build=${1:?usage: peer_times.sh BUILD_DIR [CORPUS_DIR] [ROUNDS]}
corpus=${2:-$(dirname "$0")/../../../shared/corpus}
rounds=${3:-5}
list=$(mktemp)
out=$(mktemp -d)
trap 'rm -rf "$list" "$out"' EXIT
# Presentations every tool can open: no encrypted or broken ones.
find "$corpus/ppt" -type f -name '*.ppt' | grep -v -e Password -e clusterfuzz | sort >"$list"
echo "$(wc -l <"$list") presentations, $rounds rounds"
for tool in ppt_extract loaddoc catppt; do
  case $tool in
    ppt_extract) cmd="\"$build/bin/ppt_extract\" \"\$f\" \"$out/text\"" ;;
    loaddoc) cmd="\"$build/bin/loaddoc\" \"\$f\" \"$out/text\" 2>/dev/null" ;;
    catppt) cmd="catppt -d utf-8 \"\$f\" >\"$out/text\" 2>/dev/null" ;;
  esac
  i=0
  while [ $i -lt "$rounds" ]; do
    /usr/bin/time -f "$tool %e s wall %U s user %S s system" \
      sh -c "while read -r f; do $cmd; done <\"$list\"" 2>&1 | tail -1
    i=$((i + 1))
  done
done
