#!/usr/bin/python3
"""Prints what python3-xlrd reads from a workbook, as JSON: the sheet names
and, for the first sheet, each non-empty cell (row, column, type, value,
bold, number format), the column widths and the page footer."""
import json
import os
import struct
import sys
import traceback

import xlrd
import xlrd.compdoc


def footer(path, book):
    # xlrd keeps no footer: take the Workbook stream through xlrd's compound
    # file reader and walk the first sheet's records for FOOTER (0x15).
    with open(path, 'rb') as f:
        doc = xlrd.compdoc.CompDoc(f.read())
    data = doc.get_named_stream('Workbook')
    pos = book._sh_abs_posn[0] - book.base
    while pos + 4 <= len(data):
        rc, size = struct.unpack('<HH', data[pos:pos + 4])
        body = data[pos + 4:pos + 4 + size]
        if rc == 0x0015:
            if size == 0:
                return ''
            n, flag = struct.unpack('<HB', body[:3])
            raw = body[3:]
            return raw[:2 * n].decode('utf-16-le') if flag & 1 else raw[:n].decode('latin-1')
        if rc == 0x000A:
            return None
        pos += 4 + size
    return None


def main(path, out=None):
    book = xlrd.open_workbook(path, formatting_info=True, on_demand=False)
    sheet = book.sheet_by_index(0)
    cells = []
    for r in range(sheet.nrows):
        for c in range(sheet.ncols):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY or cell.ctype == xlrd.XL_CELL_BLANK:
                continue
            xf = book.xf_list[cell.xf_index]
            font = book.font_list[xf.font_index]
            fmt = book.format_map[xf.format_key].format_str
            kind = {xlrd.XL_CELL_TEXT: 'text', xlrd.XL_CELL_NUMBER: 'number'}.get(cell.ctype, str(cell.ctype))
            cells.append([r, c, kind, cell.value, bool(font.bold), fmt])
    widths = [sheet.colinfo_map[c].width if c in sheet.colinfo_map else None for c in range(sheet.ncols)]
    text = json.dumps({'sheets': book.sheet_names(), 'nrows': sheet.nrows, 'ncols': sheet.ncols,
                      'cells': cells, 'widths': widths, 'footer': footer(path, book)}, ensure_ascii=False)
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
