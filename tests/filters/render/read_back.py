#!/usr/bin/python3
"""Reads a renderer's output back with independent readers and prints its
blocks one per line, for the renderer tests to compare.

  read_back.py markdown FILE      CommonMark + GFM tables (markdown-it)
  read_back.py json FILE SCHEMA   checked against the JSON Schema first

Lines (fields separated by TAB):
  markdown: heading LEVEL TEXT | item DEPTH MARKER TEXT | paragraph TEXT |
            html TEXT | row CELL... (a table's rows; "table" before each table)
  json:     KIND [level=N] [label=L] [number=N] [name=N] TEXT | row CELL...
            (cells as TEXT or TEXT/colspan x rowspan), "end KIND" after a
            section's or document's blocks
Exit 0; 3 when a reader is missing (the test skips), 1 when the JSON breaks
its schema.
"""
import json
import sys

try:
    from markdown_it import MarkdownIt
    import jsonschema
except ImportError as missing:
    print(missing, file=sys.stderr)
    sys.exit(3)


def inline_text(token):
    parts = []
    for child in token.children or []:
        if child.type in ("text", "code_inline", "html_inline"):
            parts.append(child.content)
        elif child.type == "softbreak":
            parts.append(" ")
        elif child.type == "hardbreak":
            parts.append("\n")
        elif child.type == "image":
            parts.append("[image:" + child.content + "]")
    return "".join(parts)


def read_markdown(text):
    if text.startswith("---\n"):
        end = text.find("\n---\n", 4)
        text = text[end + 5:] if end >= 0 else text
    tokens = MarkdownIt("commonmark").enable("table").parse(text)
    lines = []
    depth = 0
    marker = None  # the marker of a list item whose first paragraph is still to come
    heading = None
    row = None
    for token in tokens:
        kind = token.type
        if kind in ("bullet_list_open", "ordered_list_open"):
            depth += 1
        elif kind in ("bullet_list_close", "ordered_list_close"):
            depth -= 1
        elif kind == "list_item_open":
            marker = (token.info or "") + token.markup
        elif kind == "heading_open":
            heading = int(token.tag[1])
        elif kind == "table_open":
            lines.append("table")
        elif kind == "tr_open":
            row = []
        elif kind == "tr_close":
            lines.append("\t".join(["row"] + row))
            row = None
        elif kind == "html_block":
            lines.append("html\t" + token.content.strip())
        elif kind == "inline":
            content = inline_text(token)
            if row is not None:
                row.append(content)
            elif heading is not None:
                lines.append("heading\t%d\t%s" % (heading, content))
                heading = None
            elif marker is not None:
                lines.append("item\t%d\t%s\t%s" % (depth, marker, content))
                marker = None
            else:
                lines.append("paragraph\t" + content)
    return lines


def read_json(doc, lines):
    for block in doc["blocks"]:
        kind = block["kind"]
        if kind == "table":
            lines.append("table")
            for cells in block["rows"]:
                out = []
                for cell in cells:
                    spans = ""
                    if "col_span" in cell or "row_span" in cell:
                        spans = "/%dx%d" % (cell.get("col_span", 1), cell.get("row_span", 1))
                    out.append(cell["text"].replace("\n", "\\n") + spans)
                lines.append("\t".join(["row"] + out))
            if "rows_left_out" in block:
                lines.append("rows_left_out\t%d" % block["rows_left_out"])
            continue
        fields = [kind]
        for key in ("level", "label", "number", "name", "key"):
            if key in block:
                fields.append("%s=%s" % (key, block[key]))
        if block.get("continued"):
            fields.append("continued")
        for link in block.get("links", []):
            fields.append("link=%s>%s" % (link["text"], link["target"]))
        for image in block.get("images", []):
            fields.append("image=%s>%s" % (image["alt"], image.get("name", "")))
        if "text" in block:
            fields.append(block["text"].replace("\n", "\\n"))
        if "value" in block:
            fields.append(block["value"])
        lines.append("\t".join(fields))
        if "blocks" in block:
            read_json({"blocks": block["blocks"]}, lines)
            lines.append("end\t" + kind)
        if "document" in block:
            nested = block["document"]
            lines.append("document\t%s\t%s\t%s" % (nested["source"], nested["type"], json.dumps(nested["metadata"], sort_keys=True)))
            read_json(nested, lines)
            lines.append("end\tdocument")
    return lines


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if mode == "markdown":
        lines = read_markdown(text)
    else:
        with open(sys.argv[3], encoding="utf-8") as f:
            schema = json.load(f)
        doc = json.loads(text)
        errors = list(jsonschema.Draft202012Validator(schema).iter_errors(doc))
        if errors:
            print("schema: " + errors[0].message, file=sys.stderr)
            sys.exit(1)
        lines = ["document\t%s\t%s\t%s" % (doc["source"], doc["type"], json.dumps(doc["metadata"], sort_keys=True))]
        read_json(doc, lines)
        lines.append("outcome\t%s\t%s\t%s" % (doc["status"], doc["reason"], doc["hresult"]))
    sys.stdout.write("".join(line + "\n" for line in lines))


main()
