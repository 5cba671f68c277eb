#!/bin/sh
# Builds a tree of COUNT mixed documents (copies of the corpus's small files of
# every type, spread over ten folders) for the whole-process comparisons.
# Usage: make_mixed_tree.sh CORPUS_DIR OUT_DIR [COUNT] [MAX_BYTES]
set -eu
corpus=$1
out=$2
count=${3:-1000}
max=${4:-40000}
mkdir -p "$out"
list=$(mktemp)
find "$corpus" -type f \( -name '*.doc' -o -name '*.docx' -o -name '*.htm' -o -name '*.html' \
  -o -name '*.odt' -o -name '*.pdf' -o -name '*.pptx' -o -name '*.rtf' \) -size -"$max"c | sort > "$list"
n=$(wc -l < "$list")
[ "$n" -gt 0 ] || { echo "no documents under $corpus" >&2; exit 1; }
i=0
while [ "$i" -lt "$count" ]; do
  file=$(sed -n "$((i % n + 1))p" "$list")
  ext=${file##*.}
  dir="$out/f$((i % 10))"
  mkdir -p "$dir"
  cp "$file" "$dir/d$i.$ext"
  i=$((i + 1))
done
rm -f "$list"
