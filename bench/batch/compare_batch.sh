#!/bin/sh
# Whole-process comparisons of quillmere-batch, with public tools only:
#   1. -j 2 against -j 1 over a tree of mixed documents;
#   2. -j 2 against xargs -P 2 running the same converters (loaddoc for the
#      types the batch reads through the library in process);
#   3. the engine's own cost: -j 1 over converters that do nothing, against
#      xargs -P 1 starting the same do-nothing converter;
#   4. peak memory over 1,000 and 10,000 documents with do-nothing converters.
# Usage: compare_batch.sh BUILD_DIR CORPUS_DIR [WORK_DIR]
set -eu
build=$(realpath "$1")
corpus=$2
work=${3:-$(mktemp -d)}
here=$(dirname "$0")
bin=$build/bin
time_it() { /usr/bin/time -f "%e s wall, %U s user, %S s sys, %M KiB peak: $1" sh -c "$2" >/dev/null; }

[ -d "$work/mixed" ] || "$here/make_mixed_tree.sh" "$corpus" "$work/mixed" 1000
find "$work/mixed" -type f | sort | while read -r f; do
  t="$work/xout/$(echo "${f#"$work/mixed/"}" | tr / _).txt"
  case "${f##*.}" in
    pdf) echo "$bin/xto -enc UTF-8 $f $t" ;;
    docx | odt | pptx | rtf) echo "$bin/tco ${f##*.} $f $t" ;;
    *) echo "$bin/loaddoc $f $t" ;;
  esac
done > "$work/xargs.txt"
mkdir -p "$work/xout"
time_it "batch -j 1" "$bin/quillmere-batch -q -j 1 $work/mixed -o $work/out1"
time_it "batch -j 2" "$bin/quillmere-batch -q -j 2 $work/mixed -o $work/out2"
time_it "xargs -P 2" "xargs -P 2 -L 1 env < $work/xargs.txt"

# Do-nothing converters beside a copy of the program.
mkdir -p "$work/null"
cp "$bin/quillmere-batch" "$work/null/"
ln -sf "$bin/libBrindlecap.so" "$work/null/"
ln -sf "$build/bench/null_converter" "$work/null/xto"
ln -sf "$build/bench/null_converter" "$work/null/tco"
for n in 1000 10000; do
  if [ ! -d "$work/empty$n" ]; then
    mkdir -p "$work/empty$n"
    (cd "$work/empty$n" && seq 1 "$n" | sed 's/$/.pdf/' | xargs touch)
  fi
done
seq 1 1000 | sed "s|.*|$build/bench/null_converter -enc UTF-8 $work/empty1000/&.pdf $work/nout/&.txt|" > "$work/null.txt"
mkdir -p "$work/nout"
time_it "engine -j 1, null converter, 1000" "$work/null/quillmere-batch -q -j 1 $work/empty1000 -o $work/nout1"
time_it "xargs -P 1, null converter, 1000" "xargs -P 1 -L 1 env < $work/null.txt"
time_it "engine -j 2, null converter, 10000" "$work/null/quillmere-batch -q -j 2 $work/empty10000 -o $work/nout2"
