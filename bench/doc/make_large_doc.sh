#!/bin/sh
# Makes a large Word 97 document for whole-process runs against the peers
# (made here, never kept in the repository): about MEGABYTES of plain
# paragraphs written as RTF by bench/footprint/make_large.py, then saved as
# .doc by LibreOffice (a real Word-format writer; its 16-bit text makes the
# .doc about twice the RTF's size).
# Usage: bench/doc/make_large_doc.sh OUT_DIR [MEGABYTES]
out=${1:?usage: make_large_doc.sh OUT_DIR [MEGABYTES]}
megabytes=${2:-25}
command -v soffice >/dev/null || { echo "needs LibreOffice (apt-get install libreoffice-writer-nogui)" >&2; exit 1; }
python3 "$(dirname "$0")/../footprint/make_large.py" "$out" "$megabytes" || exit 1
cd "$out" && soffice --headless --convert-to doc large.rtf >/dev/null 2>&1 && ls -l large.doc
