#!/usr/bin/env python3
"""Writes one small crafted document for each kind of hostile input the
filters must survive: documents inside documents that fan out or refer to
themselves, counters that expand, and parts that point back at their own
container. Each is a few kilobytes on disk and costs seconds or gigabytes
to a reader that expands what it is told.

    make_hostile.py OUTDIR     writes the files and prints their names
"""
import io
import os
import struct
import sys
import zipfile

# ---------------------------------------------------------------------------
# Compound files (version 3), written by hand so the directory can say what
# no honest writer says: storages that share their children, many entries
# naming one sector chain. Every stream is at least 4096 bytes, so none
# lives in the mini stream; readers ignore the zeros after a properties
# stream's last entry.

SECTOR = 512
FREE, END, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF
MIN_STREAM = 4096


class Compound:
    def __init__(self):
        self.sectors = []      # data sectors, 512 bytes each
        self.fat_links = []    # next sector of each data sector
        self.entries = []      # [name, type, left, right, child, start, size]
        self.entries.append(["Root Entry", 5, NOSTREAM, NOSTREAM, NOSTREAM, END, 0])

    def data(self, payload):
        """Stores bytes in a chain of their own; returns (start, size)."""
        payload = payload.ljust(MIN_STREAM, b"\0")
        start = len(self.sectors)
        count = (len(payload) + SECTOR - 1) // SECTOR
        for i in range(count):
            self.sectors.append(payload[i * SECTOR:(i + 1) * SECTOR].ljust(SECTOR, b"\0"))
            self.fat_links.append(start + i + 1 if i + 1 < count else END)
        return start, len(payload)

    def stream(self, name, chain):
        self.entries.append([name, 2, NOSTREAM, NOSTREAM, NOSTREAM, chain[0], chain[1]])
        return len(self.entries) - 1

    def storage(self, name, child=NOSTREAM):
        self.entries.append([name, 1, NOSTREAM, NOSTREAM, child, 0, 0])
        return len(self.entries) - 1

    def children(self, parent, ids):
        """Makes `ids` the children of `parent`, as a chain of right siblings."""
        if not ids:
            return
        self.entries[parent][4] = ids[0]
        for a, b in zip(ids, ids[1:]):
            self.entries[a][3] = b

    def write(self):
        dir_bytes = b""
        for name, kind, left, right, child, start, size in self.entries:
            encoded = name.encode("utf-16-le") + b"\0\0"
            entry = encoded.ljust(64, b"\0") + struct.pack("<HBB", len(encoded), kind, 1)
            entry += struct.pack("<III", left, right, child) + b"\0" * 16 + struct.pack("<I", 0)
            entry += b"\0" * 16 + struct.pack("<IQ", start, size)
            dir_bytes += entry
        dir_bytes = dir_bytes.ljust((len(dir_bytes) + SECTOR - 1) // SECTOR * SECTOR, b"\0")
        sectors = list(self.sectors)
        links = list(self.fat_links)
        dir_start = len(sectors)
        dir_count = len(dir_bytes) // SECTOR
        for i in range(dir_count):
            sectors.append(dir_bytes[i * SECTOR:(i + 1) * SECTOR])
            links.append(dir_start + i + 1 if i + 1 < dir_count else END)
        # FAT sectors hold 128 links each, their own included.
        fat_count = 1
        while (len(sectors) + fat_count) > fat_count * 128:
            fat_count += 1
        assert fat_count <= 109, "needs DIFAT sectors"
        fat_start = len(sectors)
        links += [FATSECT] * fat_count
        links += [FREE] * (fat_count * 128 - len(links))
        fat = struct.pack("<%dI" % len(links), *links)
        header = bytes.fromhex("D0CF11E0A1B11AE1") + b"\0" * 16
        header += struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + b"\0" * 6
        header += struct.pack("<IIIIIIIII", 0, fat_count, dir_start, 0, MIN_STREAM, END, 0, END, 0)
        difat = [fat_start + i for i in range(fat_count)] + [FREE] * (109 - fat_count)
        header += struct.pack("<109I", *difat)
        return header + b"".join(sectors) + fat


def properties(header_bytes, props=()):
    """A __properties_version1.0 stream: a header, then 16-byte entries."""
    body = b"\0" * header_bytes
    for prop_type, prop_id, value in props:
        body += struct.pack("<HHIQ", prop_type, prop_id, 6, value)
    return body


def unicode_prop(cf, prop_id, text):
    return cf.stream("__substg1.0_%04X001F" % prop_id, cf.data(text.encode("utf-16-le")))


def msg_self_attached(count=64):
    """A message whose attachments each hold an embedded message that is
    the top message's own storage."""
    cf = Compound()
    top = [cf.stream("__properties_version1.0", cf.data(properties(32))),
           unicode_prop(cf, 0x0037, "Self-attached message"),
           unicode_prop(cf, 0x1000, "The body before its attachments.")]
    shared_props = cf.data(properties(8))
    attachments = []
    for n in range(count):
        attachment = cf.storage("__attach_version1.0_#%08X" % n)
        props = cf.stream("__properties_version1.0", shared_props)
        embedded = cf.storage("__substg1.0_3701000D")
        cf.children(attachment, [props, embedded])
        attachments.append((attachment, embedded))
    cf.children(0, top + [a for a, _ in attachments])
    for _, embedded in attachments:
        cf.entries[embedded][4] = cf.entries[0][4]  # the top message's children
    return cf.write()


def msg_shared_chain(count=1000, chain_bytes=256 * 1024):
    """Attachments whose data streams all name one long sector chain."""
    cf = Compound()
    shared = cf.data(b"shared attachment text\r\n" * (chain_bytes // 24))
    top = [cf.stream("__properties_version1.0", cf.data(properties(32))),
           unicode_prop(cf, 0x0037, "Shared chain"),
           unicode_prop(cf, 0x1000, "The body before its attachments.")]
    props = cf.data(properties(8))
    name = cf.data("notes.txt".encode("utf-16-le"))
    attachments = []
    for n in range(count):
        attachment = cf.storage("__attach_version1.0_#%08X" % n)
        cf.children(attachment, [cf.stream("__properties_version1.0", props),
                                 cf.stream("__substg1.0_3707001F", name),
                                 cf.stream("__substg1.0_37010102", shared)])
        attachments.append(attachment)
    cf.children(0, top + attachments)
    return cf.write()


def msg_many_recipients(count=6000):
    """Thousands of recipients beside the message's own properties: found by
    walking every sibling for each look-up, they cost the square of their
    number."""
    cf = Compound()
    top = [cf.stream("__properties_version1.0", cf.data(properties(32))),
           unicode_prop(cf, 0x0037, "Many recipients"),
           unicode_prop(cf, 0x1000, "The body of a message to many.")]
    shared_name = cf.stream("__substg1.0_3001001F", cf.data("Reader".encode("utf-16-le")))
    recipients = [cf.storage("__recip_version1.0_#%08X" % n, child=shared_name) for n in range(count)]
    cf.children(0, top + recipients)
    return cf.write()


# ---------------------------------------------------------------------------
# Packages.

def zip_bytes(parts, compress=zipfile.ZIP_DEFLATED):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data in parts:
            z.writestr(zipfile.ZipInfo(name), data,
                       compress_type=zipfile.ZIP_STORED if name == "mimetype" else compress)
    return out.getvalue()


ODF_NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')
MANIFEST_NS = 'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"'


def odf(mime, body, manifest_entries=(), extra=()):
    content = ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content %s office:version="1.2">'
               '<office:body>%s</office:body></office:document-content>' % (ODF_NS, body))
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>\n<manifest:manifest %s manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type="%s"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>' %
                (MANIFEST_NS, mime))
    for path, media in manifest_entries:
        manifest += '<manifest:file-entry manifest:full-path="%s" manifest:media-type="%s"/>' % (path, media)
    manifest += "</manifest:manifest>"
    return zip_bytes([("mimetype", mime), ("META-INF/manifest.xml", manifest), ("content.xml", content)] +
                     list(extra))


ODS = "application/vnd.oasis.opendocument.spreadsheet"
ODT = "application/vnd.oasis.opendocument.text"
ODP = "application/vnd.oasis.opendocument.presentation"


def ods(table_body):
    return odf(ODS, '<office:spreadsheet><table:table table:name="Sheet1">%s</table:table>'
                    '</office:spreadsheet>' % table_body)


def ods_far_column(rows=40000):
    """One cell in the last column, in a row repeated 40,000 times: every
    empty column before it is a TAB in every row."""
    return ods('<table:table-row table:number-rows-repeated="%d">'
               '<table:table-cell table:number-columns-repeated="16383"/>'
               '<table:table-cell office:value-type="string"><text:p>far</text:p></table:table-cell>'
               '</table:table-row>' % rows)


def ods_space_runs(runs=150000):
    """A cell of spaces, each text:s standing for 1,024."""
    return ods('<table:table-row><table:table-cell office:value-type="string"><text:p>start'
               + '<text:s text:c="1024"/>' * runs + 'end</text:p></table:table-cell></table:table-row>')


def ods_row_wrap():
    """4,096 runs of 1,048,576 empty rows pass 2^32: a 32-bit row counter
    wraps, and the later row lands on the first one."""
    row = '<table:table-row table:number-rows-repeated="1048576"><table:table-cell/></table:table-row>'
    return ods('<table:table-row><table:table-cell office:value-type="string"><text:p>first row</text:p>'
               '</table:table-cell></table:table-row>' + row * 4096 +
               '<table:table-row><table:table-cell office:value-type="string"><text:p>wrapped row</text:p>'
               '</table:table-cell></table:table-row>')


def ods_deep_spans(depth=100000):
    """Text, then spans nested past what the XML reader follows."""
    return ods('<table:table-row><table:table-cell office:value-type="string"><text:p>kept before</text:p>'
               '</table:table-cell><table:table-cell office:value-type="string"><text:p>also kept'
               + '<text:span>' * depth + 'deep' + '</text:span>' * depth +
               '</text:p></table:table-cell></table:table-row>')


def odp_space_runs(runs=150000):
    """A slide paragraph of spaces, each text:s standing for 1,024."""
    return odf(ODP, '<office:presentation><draw:page draw:name="p1"><draw:frame><draw:text-box><text:p>start'
                    + '<text:s text:c="1024"/>' * runs +
                    'end</text:p></draw:text-box></draw:frame></draw:page></office:presentation>')


def odt_object_fanout(levels=4, repeats=256):
    """Objects inside objects, each level's folder named 256 times in the
    manifest."""
    entries, extra = [], []
    folder = ""
    for level in range(1, levels + 1):
        folder += "Object 1/"
        entries += [(folder, ODT)] * repeats
        extra.append((folder + "content.xml",
                      '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-content %s><office:body>'
                      '<office:text><text:p>object level %d</text:p></office:text></office:body>'
                      '</office:document-content>' % (ODF_NS, level)))
    return odf(ODT, '<office:text><text:p>host text</text:p></office:text>', entries, extra)


def xlsx_far_column(rows=40000):
    """A cell in the last column (XFD) of 40,000 rows."""
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    sheet = ''.join('<row r="%d"><c r="XFD%d" t="inlineStr"><is><t>far</t></is></c></row>' % (r, r)
                    for r in range(1, rows + 1))
    return zip_bytes([
        ("[Content_Types].xml",
         '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.'
         'spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
         'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>'),
        ("_rels/.rels",
         '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel),
        ("xl/workbook.xml",
         '<?xml version="1.0"?><workbook %s xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
         '</sheets></workbook>' % (ns, rel)),
        ("xl/_rels/workbook.xml.rels",
         '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
         '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % rel),
        ("xl/worksheets/sheet1.xml", '<?xml version="1.0"?><worksheet %s><sheetData>%s</sheetData></worksheet>'
         % (ns, sheet)),
    ])


def epub(container, opf, chapters):
    return zip_bytes([("mimetype", "application/epub+zip"), ("META-INF/container.xml", container),
                      ("OEBPS/content.opf", opf)] + [("OEBPS/" + n, d) for n, d in chapters])


def container_xml(rootfile):
    return ('<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
            '<rootfiles><rootfile full-path="%s" media-type="application/oebps-package+xml"/></rootfiles>'
            '</container>' % rootfile)


def opf_xml(spine_refs):
    return ('<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
            '<metadata/><manifest><item id="c1" href="c1.xhtml" media-type="application/xhtml+xml"/></manifest>'
            '<spine>%s</spine></package>' % ''.join('<itemref idref="%s"/>' % r for r in spine_refs))


def epub_self_rootfile():
    """The container names itself as the package document."""
    return epub(container_xml("META-INF/container.xml"), opf_xml(["c1"]),
                [("c1.xhtml", "<html><body><p>never read</p></body></html>")])


def epub_repeated_spine(repeats=300, words=400000):
    """One large chapter listed 300 times in the spine."""
    chapter = "<html><body><p>" + "word " * words + "</p><p>chapter end</p></body></html>"
    return epub(container_xml("OEBPS/content.opf"), opf_xml(["c1"] * repeats), [("c1.xhtml", chapter)])


def eml_many_parts(parts=150000):
    """A multipart message of 150,000 empty parts."""
    head = ('From: a@example.com\r\nTo: b@example.com\r\nSubject: Many parts\r\nMIME-Version: 1.0\r\n'
            'Content-Type: multipart/mixed; boundary="b"\r\n\r\nThe preamble.\r\n')
    return (head + "--b\r\n\r\n" * parts + "--b--\r\n").encode()


def eml_long_subject(megabytes):
    """A Subject header of many megabytes, folded into lines."""
    line = "Subject: " + ("x" * 70 + "\r\n ") * (megabytes * 1024 * 1024 // 73) + "end\r\n"
    return ("From: a@example.com\r\nTo: b@example.com\r\n" + line + "\r\nThe body.\r\n").encode()


FILES = {
    "self-attached.msg": msg_self_attached,
    "shared-chain.msg": msg_shared_chain,
    "many-recipients.msg": msg_many_recipients,
    "far-column.ods": ods_far_column,
    "far-column.xlsx": xlsx_far_column,
    "space-runs.ods": ods_space_runs,
    "row-wrap.ods": ods_row_wrap,
    "deep-spans.ods": ods_deep_spans,
    "space-runs.odp": odp_space_runs,
    "object-fanout.odt": odt_object_fanout,
    "self-rootfile.epub": epub_self_rootfile,
    "repeated-spine.epub": epub_repeated_spine,
    "many-parts.eml": eml_many_parts,
    "long-subject.eml": lambda: eml_long_subject(8),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in FILES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(make())
        print(name)


if __name__ == "__main__":
    main()
