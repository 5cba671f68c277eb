#!/usr/bin/python3
"""Opens an .xls file with xlrd, an independent reader, and compares it with
an expectation written by a test.

Usage: xlrd_check.py WORKBOOK EXPECTATION.json

The expectation: {"sheet": name, "rows": n, "cols": n,
                  "cells": [[row, col, kind, value, bold], ...]}
kind is "text", "number" or "empty"; bold is true, false or null (not checked).
Every cell of the sheet not listed must be empty. Exit 0 when all match.
"""
import json
import sys

import xlrd


def main():
    book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
    with open(sys.argv[2], encoding="utf-8") as f:
        want = json.load(f)
    sheet = book.sheet_by_index(0)
    errors = []
    if sheet.name != want["sheet"]:
        errors.append("sheet name %r, expected %r" % (sheet.name, want["sheet"]))
    if (sheet.nrows, sheet.ncols) != (want["rows"], want["cols"]):
        errors.append("size %dx%d, expected %dx%d" % (sheet.nrows, sheet.ncols, want["rows"], want["cols"]))
    kinds = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number",
             xlrd.XL_CELL_EMPTY: "empty", xlrd.XL_CELL_BLANK: "empty"}
    listed = set()
    for row, col, kind, value, bold in want["cells"]:
        listed.add((row, col))
        if row >= sheet.nrows or col >= sheet.ncols:
            if kind != "empty":
                errors.append("%d,%d missing" % (row, col))
            continue
        cell = sheet.cell(row, col)
        got = kinds.get(cell.ctype, "other %d" % cell.ctype)
        if got != kind or (kind != "empty" and cell.value != value):
            errors.append("%d,%d is %s %r, expected %s %r" % (row, col, got, cell.value, kind, value))
        if bold is not None:
            font = book.font_list[book.xf_list[cell.xf_index].font_index]
            is_bold = font.weight == 700 and font.name == "Arial" and font.height == 200
            if is_bold != bold:
                errors.append("%d,%d font %s %d weight %d, bold expected %s"
                              % (row, col, font.name, font.height, font.weight, bold))
    for row in range(sheet.nrows):
        for col in range(sheet.ncols):
            if (row, col) not in listed and sheet.cell(row, col).ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                errors.append("%d,%d unexpected %r" % (row, col, sheet.cell(row, col).value))
    for e in errors[:20]:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
