#!/bin/sh
# Converts every readable document of one format in the corpus (those with a
# reference text) with one tool, one process per document, as the dialog
# does. Timed from outside to compare tco with its peers, for example with
#   /usr/bin/time -v sh bench/tco/convert_corpus.sh tco docx
#   /usr/bin/time -v sh bench/tco/convert_corpus.sh pandoc docx
# TOOL: tco, pandoc (-t plain), docx2txt, odt2txt.
set -u
tool=$1
format=$2
here=$(cd "$(dirname "$0")" && pwd)
corpus=${QM_CORPUS_DIR:-$here/../../../shared/corpus}
tco=${TCO:-$here/../../build/bin/tco}
out=$(mktemp)
for ref in "$corpus/$format"/*."$format".ref.txt; do
  doc=${ref%.ref.txt}
  case $tool in
    tco) "$tco" "$format" "$doc" "$out" ;;
    pandoc) pandoc -f "$format" -t plain "$doc" -o "$out" ;;
    docx2txt) docx2txt "$doc" "$out" ;;
    odt2txt) odt2txt --output="$out" "$doc" ;;
    *) echo "unknown tool $tool" >&2; exit 2 ;;
  esac
done
rm -f "$out"
