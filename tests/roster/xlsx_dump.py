#!/usr/bin/python3
"""Prints what python3-openpyxl reads from the first worksheet of an .xlsx
workbook (in the workbook's order, with the values saved with formulas), as
JSON: the sheet names and each non-empty cell as [row, column, value], rows
and columns from 0. Numbers, dates (as Excel serial numbers) and booleans
(as 1 and 0) are JSON numbers; texts are strings."""
import datetime
import json
import sys

import openpyxl
from openpyxl.utils.datetime import to_excel


def main(path):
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
    print(json.dumps({'sheets': [s.title for s in book.worksheets], 'cells': cells},
                     ensure_ascii=False))


if __name__ == '__main__':
    main(sys.argv[1])
