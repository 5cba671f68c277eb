#!/usr/bin/env python3
"""Generates the inputs of the growth benchmark: for each class of input that
once cost more than its size, one document at scale 1, 10 and 100.

    make_inputs.py OUTDIR [SCALES]       (SCALES default: 1,10,100)

Writes OUTDIR/<class>-<scale>.<ext>. The classes:
  docx-refs     many section references (and ids) to one header part
  docx-notes    much footnote text
  docx-ids      many footnote references, each to its own note
  pptx-charts   many slides, each showing one shared chart
  pptx-slides   many slide ids in the slide list
  odt-notes     much footnote text
  odt-headers   many master pages with one header
  rtf-notes     much footnote text
  rtf-binary    an RTF-like opening followed by random bytes
  html-label    an ASCII page that declares ucs-2le
  zip-entries   a DOCX whose archive holds many entries
"""
import os
import random
import sys
import zipfile

W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
OFFICE_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
C = "http://schemas.openxmlformats.org/drawingml/2006/chart"


def rels(items):
    body = "".join(
        f'<Relationship Id="{i}" Type="{OFFICE_REL}/{t}" Target="{target}"/>' for i, t, target in items)
    return f'<?xml version="1.0"?><Relationships xmlns="{PKG_REL}">{body}</Relationships>'


def write_zip(path, parts, extra_entries=0):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            z.writestr(name, data)
        for i in range(extra_entries):
            z.writestr(f"customXml/e{i}.bin", b"", compress_type=zipfile.ZIP_STORED)


def para(text):
    return f"<w:p><w:r><w:t>{text}</w:t></w:r></w:p>"


def docx(path, body, extra_parts=(), doc_rels=(), extra_entries=0):
    types = ('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/word/document.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>')
    parts = [("[Content_Types].xml", types),
             ("_rels/.rels", rels([("rId1", "officeDocument", "word/document.xml")])),
             ("word/document.xml", f'<?xml version="1.0"?><w:document xmlns:w="{W}" xmlns:r="{R}"><w:body>'
                                   f"{body}</w:body></w:document>"),
             ("word/_rels/document.xml.rels", rels(doc_rels))]
    write_zip(path, parts + list(extra_parts), extra_entries)


def words(n, seed):
    rnd = random.Random(seed)
    vocab = ["lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit", "sed", "do"]
    return " ".join(rnd.choice(vocab) for _ in range(n))


def docx_refs(path, k):
    header = f'<w:hdr xmlns:w="{W}">' + "".join(para(words(50, i)) for i in range(100)) + "</w:hdr>"
    count = 256 * k
    ids = [f"rIdH{i}" for i in range(count)]
    body = para("Body") + "".join(
        f'<w:p><w:pPr><w:sectPr><w:headerReference w:type="default" r:id="{i}"/></w:sectPr></w:pPr></w:p>' for i in ids)
    docx(path, body, [("word/header1.xml", header)], [(i, "header", "header1.xml") for i in ids])


def docx_notes(path, k):
    notes = "".join(f'<w:footnote w:id="{i}">{para(words(40, i))}</w:footnote>' for i in range(1, 500 * k + 1))
    body = "".join(para("body " + str(i)) + f'<w:p><w:r><w:footnoteReference w:id="{i}"/></w:r></w:p>'
                   for i in range(1, 500 * k + 1))
    docx(path, body, [("word/footnotes.xml", f'<w:footnotes xmlns:w="{W}">{notes}</w:footnotes>')],
         [("rIdF", "footnotes", "footnotes.xml")])


def docx_ids(path, k):
    n = 2000 * k
    body = "<w:p>" + "".join(f'<w:r><w:footnoteReference w:id="{i}"/></w:r>' for i in range(1, n + 1)) + "</w:p>"
    notes = "".join(f'<w:footnote w:id="{i}"><w:p><w:r><w:footnoteRef/></w:r></w:p></w:footnote>'
                    for i in range(1, n + 1))
    docx(path, body, [("word/footnotes.xml", f'<w:footnotes xmlns:w="{W}">{notes}</w:footnotes>')],
         [("rIdF", "footnotes", "footnotes.xml")])


def pptx(path, slide_trees, slide_rels, extra_parts=(), list_ids=None, more_rels=()):
    ns = f' xmlns:a="{A}" xmlns:r="{R}" xmlns:p="{P}"'
    types = ('<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
             '<Default Extension="xml" ContentType="application/xml"/>'
             '<Override PartName="/ppt/presentation.xml" ContentType="application/'
             'vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/></Types>')
    pres_rels = [(f"rIdS{i}", "slide", f"slides/slide{i + 1}.xml") for i in range(len(slide_trees))]
    pres_rels += list(more_rels)
    if list_ids is None:
        list_ids = [f"rIdS{i}" for i in range(len(slide_trees))]
    sld = "".join(f'<p:sldId id="{256 + n}" r:id="{i}"/>' for n, i in enumerate(list_ids))
    parts = [("[Content_Types].xml", types),
             ("_rels/.rels", rels([("rId1", "officeDocument", "ppt/presentation.xml")])),
             ("ppt/presentation.xml", f'<?xml version="1.0"?><p:presentation{ns}><p:sldIdLst>{sld}</p:sldIdLst>'
                                      "</p:presentation>"),
             ("ppt/_rels/presentation.xml.rels", rels(pres_rels))]
    for i, tree in enumerate(slide_trees):
        parts.append((f"ppt/slides/slide{i + 1}.xml",
                      f'<?xml version="1.0"?><p:sld{ns}><p:cSld><p:spTree>{tree}</p:spTree></p:cSld></p:sld>'))
        if slide_rels[i]:
            parts.append((f"ppt/slides/_rels/slide{i + 1}.xml.rels", rels(slide_rels[i])))
    write_zip(path, parts + list(extra_parts))


def shape(text):
    return f"<p:sp><p:txBody><a:p><a:r><a:t>{text}</a:t></a:r></a:p></p:txBody></p:sp>"


def pptx_charts(path, k):
    names = "".join(f'<c:pt idx="{i}"><c:v>{words(5, i)}</c:v></c:pt>' for i in range(3000))
    chart = (f'<c:chartSpace xmlns:c="{C}"><c:chart><c:plotArea><c:barChart><c:ser><c:tx><c:v>Series</c:v></c:tx>'
             f"<c:cat><c:strRef><c:strCache>{names}</c:strCache></c:strRef></c:cat></c:ser></c:barChart>"
             "</c:plotArea></c:chart></c:chartSpace>")
    frame = (f'<p:graphicFrame><a:graphic><a:graphicData><c:chart xmlns:c="{C}" r:id="rIdC"/></a:graphicData>'
             "</a:graphic></p:graphicFrame>")
    n = 7 * k
    pptx(path, [shape(f"slide {i}") + frame for i in range(n)], [[("rIdC", "chart", "../charts/chart1.xml")]] * n,
         [("ppt/charts/chart1.xml", chart)])


def pptx_slides(path, k):
    # One slide, and a list that names it many times, each time by an id of
    # its own.
    n = 1000 * k
    ids = [f"rIdX{i}" for i in range(n)]
    pptx(path, [shape("the slide")], [[]], list_ids=ids, more_rels=[(i, "slide", "slides/slide1.xml") for i in ids])


ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"')


def odt(path, text, styles=None):
    content = (f'<?xml version="1.0"?><office:document-content {ODF_NS}><office:body><office:text>{text}'
               "</office:text></office:body></office:document-content>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.text")
        z.writestr("content.xml", content)
        if styles:
            z.writestr("styles.xml", styles)
        z.writestr("META-INF/manifest.xml",
                   '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0">'
                   '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/'
                   'vnd.oasis.opendocument.text"/></manifest:manifest>')


def odt_notes(path, k):
    text = "".join(f"<text:p>body {i}<text:note text:note-class=\"footnote\"><text:note-body><text:p>{words(40, i)}"
                   "</text:p></text:note-body></text:note></text:p>" for i in range(500 * k))
    odt(path, text)


def odt_headers(path, k):
    n = 256
    header = "".join(f"<text:p>{words(40, i)}</text:p>" for i in range(10 * k))
    styles = (f'<office:document-styles {ODF_NS}><office:styles>' +
              "".join(f'<style:style style:name="P{i}" style:family="paragraph" style:master-page-name="M{i}"/>'
                      for i in range(n)) +
              "</office:styles><office:master-styles>" +
              "".join(f'<style:master-page style:name="M{i}"><style:header>{header}</style:header></style:master-page>'
                      for i in range(n)) +
              "</office:master-styles></office:document-styles>")
    odt(path, "<text:p>Body</text:p>", styles)


def rtf_notes(path, k):
    with open(path, "w") as f:
        f.write("{\\rtf1\\ansi ")
        for i in range(500 * k):
            f.write(f"body {i}{{\\super\\chftn}}{{\\footnote\\chftn {words(40, i)}}}\\par\n")
        f.write("}")


def rtf_binary(path, k):
    rnd = random.Random(k)
    data = bytes(rnd.randrange(1, 256) for _ in range(100_000 * k))
    with open(path, "wb") as f:
        f.write(b"{\\b\\par " + data)


def html_label(path, k):
    with open(path, "wb") as f:
        f.write(b'<html><head><meta charset="ucs-2le"><title>t</title></head><body>')
        for i in range(2000 * k):
            f.write(f"<p>{words(12, i)} caf\xe9</p>\n".encode("latin-1"))
        f.write(b"</body></html>")


def zip_entries(path, k):
    # 655, 6,553 and 65,535 entries: the last one the count minizip misreads.
    docx(path, para("Body"), extra_entries=min(65535, 655 * k + (k // 100) * 35) - 4)


CLASSES = {
    "docx-refs": ("docx", docx_refs),
    "docx-notes": ("docx", docx_notes),
    "docx-ids": ("docx", docx_ids),
    "pptx-charts": ("pptx", pptx_charts),
    "pptx-slides": ("pptx", pptx_slides),
    "odt-notes": ("odt", odt_notes),
    "odt-headers": ("odt", odt_headers),
    "rtf-notes": ("rtf", rtf_notes),
    "rtf-binary": ("rtf", rtf_binary),
    "html-label": ("html", html_label),
    "zip-entries": ("docx", zip_entries),
}


def main():
    out = sys.argv[1]
    scales = [int(s) for s in (sys.argv[2] if len(sys.argv) > 2 else "1,10,100").split(",")]
    os.makedirs(out, exist_ok=True)
    for name, (ext, make) in CLASSES.items():
        for k in scales:
            path = os.path.join(out, f"{name}-{k}.{ext}")
            if not os.path.exists(path):
                make(path, k)


if __name__ == "__main__":
    main()
