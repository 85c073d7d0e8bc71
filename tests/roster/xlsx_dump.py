#!/usr/bin/python3
"""Prints what python3-openpyxl reads from the first worksheet of an .xlsx
workbook (in the workbook's order, with the values saved with formulas), as
JSON: the sheet names and each non-empty cell as [row, column, value], rows
and columns from 0. Numbers, dates (as Excel serial numbers) and booleans
(as 1 and 0) are JSON numbers; texts are strings."""
import datetime
import json
import os
import sys
import traceback

import openpyxl
from openpyxl.utils.datetime import to_excel


def main(path, out=None):
    book = openpyxl.load_workbook(path, data_only=True)
    sheet = book.worksheets[0]
    cells = []
    for row in sheet.iter_rows():
        for cell in row:
            v = cell.value
            if v is None or v == '':
                continue
            if isinstance(v, bool):
                v = 1 if v else 0
            elif isinstance(v, (datetime.datetime, datetime.date)):
                v = to_excel(v)
            cells.append([cell.row - 1, cell.column - 1, v])
    text = json.dumps({'sheets': [s.title for s in book.worksheets], 'cells': cells},
                     ensure_ascii=False)
    if out:
        # Written whole under another name, then renamed: a program that
        # cannot wait for this process (a Windows test under Wine) waits
        # for the file instead.
        with open(out + '.part', 'w', encoding='utf-8') as f:
            f.write(text)
        os.replace(out + '.part', out)
    else:
        print(text)


if __name__ == '__main__':
    out = sys.argv[2] if len(sys.argv) > 2 else None
    try:
        main(sys.argv[1], out)
    except Exception:
        if out:
            with open(out + '.failed', 'w', encoding='utf-8') as f:
                f.write(traceback.format_exc())
        raise
