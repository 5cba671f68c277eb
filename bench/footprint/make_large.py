#!/usr/bin/env python3
"""Writes large documents of plain paragraphs for whole-process runs of tco
against its peers (they are made here, never kept in the repository):
    bench/footprint/make_large.py OUT_DIR [MEGABYTES]
gives OUT_DIR/large.rtf (about MEGABYTES of RTF) and OUT_DIR/large.docx
(about MEGABYTES of text in its body)."""
import os
import sys
import zipfile

out = sys.argv[1]
megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 50
target = int(megabytes * 1000 * 1000)
os.makedirs(out, exist_ok=True)

words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua").split()


def paragraphs():
    n = 0
    while True:
        yield " ".join(words[(n + i) % len(words)] for i in range(60)) + " %d." % n
        n += 1


with open(os.path.join(out, "large.rtf"), "w", encoding="ascii") as f:
    f.write("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}\\f0\\fs24\n")
    written = 0
    for p in paragraphs():
        line = "\\pard " + p + "\\par\n"
        f.write(line)
        written += len(line)
        if written >= target:
            break
    f.write("}\n")

body = []
written = 0
for p in paragraphs():
    body.append("<w:p><w:r><w:t>" + p + "</w:t></w:r></w:p>")
    written += len(p)
    if written >= target:
        break
W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
with zipfile.ZipFile(os.path.join(out, "large.docx"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml",
               '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
               '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
               '<Default Extension="xml" ContentType="application/xml"/>'
               '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
               '</Types>')
    z.writestr("_rels/.rels",
               '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="' + R + '/officeDocument" Target="word/document.xml"/></Relationships>')
    z.writestr("word/document.xml",
               '<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="' + W + '"><w:body>' + "".join(body) +
               "</w:body></w:document>")
