#!/bin/sh
# Growth benchmark: for each class of input that once cost more than its
# size (make_inputs.py), converts the input at scale 1, 10 and 100 with our
# converter and with the format's peer, and prints CPU time and peak
# resident memory at each scale and their ratios to scale 1. A linear reader
# shows time ratios near 10 and 100; memory that does not follow the text's
# size stays near 1.
#
#   sh bench/growth/growth.sh [CLASS ...]
#
# Needs python3 and GNU time (/usr/bin/time); the peers (docx2txt, odt2txt,
# unrtf, w3m) are measured when installed. Inputs are made once under
# $QM_GROWTH_DIR (default /tmp/quillmere-growth). Not a test: figures vary
# with the machine; read the ratios.
set -u
here=$(cd "$(dirname "$0")" && pwd)
bin=${QM_BIN_DIR:-$here/../../build/bin}
dir=${QM_GROWTH_DIR:-/tmp/quillmere-growth}
scales=${QM_GROWTH_SCALES:-1,10,100}
out=$(mktemp)
trap 'rm -f "$out" "$out.time"' EXIT

python3 "$here/make_inputs.py" "$dir" "$scales" || exit 1

# Prints "CPU milliseconds (+5, so none is 0) kilobytes exit" for one run.
# CPU time (user + system), not wall time: the machines are shared.
measure() {
  /usr/bin/time -f '%U %S %M %x' -o "$out.time" "$@" >/dev/null 2>&1
  tail -n 1 "$out.time" | awk '{ printf "%d %s %s\n", ($1 + $2) * 1000 + 5, $3, $4 }'
}

# The command that reads FILE with TOOL ("ours" or the peer's name).
run() {
  tool=$1 file=$2
  case $tool in
    ours)
      case $file in
        *.html) measure "$bin/loaddoc" "$file" "$out" ;;
        *) measure "$bin/tco" "${file##*.}" "$file" "$out" ;;
      esac ;;
    docx2txt) measure docx2txt "$file" "$out" ;;
    odt2txt) measure odt2txt "--output=$out" "$file" ;;
    unrtf) measure sh -c 'exec unrtf --text "$1" > "$2"' sh "$file" "$out" ;;
    w3m) measure sh -c 'exec w3m -dump -T text/html "$1" > "$2"' sh "$file" "$out" ;;
  esac
}

peer_of() {
  case $1 in
    *.docx) echo docx2txt ;;
    *.odt) echo odt2txt ;;
    *.rtf) echo unrtf ;;
    *.html) echo w3m ;;
    *) echo "" ;;
  esac
}

classes=${*:-"docx-refs docx-notes docx-ids pptx-charts pptx-slides odt-notes odt-headers rtf-notes rtf-binary html-label zip-entries"}
printf '%-12s %-9s %6s %9s %9s %5s %8s %8s\n' class tool scale cpu_ms peak_kB exit t/t1 rss/rss1
for class in $classes; do
  first=$(ls "$dir/$class"-1.* 2>/dev/null | head -n 1)
  [ -n "$first" ] || { echo "no input for $class" >&2; continue; }
  ext=${first##*.}
  for tool in ours $(peer_of "$first"); do
    [ "$tool" = ours ] || command -v "$tool" >/dev/null 2>&1 || continue
    t1= m1=
    for scale in $(echo "$scales" | tr ',' ' '); do
      set -- $(run "$tool" "$dir/$class-$scale.$ext")
      ms=$1 kb=$2 code=$3
      [ -n "$t1" ] || { t1=$ms; m1=$kb; }
      awk -v c="$class" -v tool="$tool" -v s="$scale" -v t="$ms" -v m="$kb" -v x="$code" -v t1="$t1" -v m1="$m1" \
        'BEGIN { printf "%-12s %-9s %6s %9d %9d %5s %8.1f %8.1f\n", c, tool, s, t, m, x, (t1 > 0 ? t / t1 : 0), m / m1 }'
    done
  done
done
