#!/usr/bin/python3
"""Writes the roster fixtures with writers other than ours: python3-xlwt
(students.xls, teachers.xls, mixed.xls) and python3-openpyxl
(students.xlsx, mixed.xlsx). Run with /usr/bin/python3; the files are kept
in the repository, and the tests compare our reader with python3-xlrd and
openpyxl on them cell for cell."""
import datetime
import os

import openpyxl
import xlwt

here = os.path.dirname(os.path.abspath(__file__))


def students():
    book = xlwt.Workbook(encoding='utf-8')
    sheet = book.add_sheet('Sheet1')
    rows = {
        # Row 1 holds anything: never read.
        0: ['anything', 12345, 'not a title', 999, 'x', 'y', 'z', 'w', '+98 912'],
        1: ['101', 'دهم', 'ریاضی', '00123', 'علی', 'رضایی', 1234567890, 'حسن', '+98 912-345 67 89'],
        # rows 3 and 4 empty: reading goes on after them
        4: ['', 'یازدهم', 'تجربی', 456, 'مریم', 'احمدی', '0012345678', 'رضا', '۰۹۱۲ ۱۲۳ ۴۵۶۷'],
        5: ['102', 'دهم', 'انسانی', '789', 'سارا', 'کاظمی', '', 'محمد', 9121112233],
        6: ['103', 'دهم', 'ریاضی', '', 'بی', 'کد', '', '', '(0912) 000-1111'],
        7: ['104', 'دهم', 'ریاضی', '  42  ', 'ا' * 5000, 'طولانی', '', '', '٠٩١٢٥٥٥٦٦٦٧'],
        8: ['   ', '', '  ', '', '', '', '', '', ''],
        39999: ['105', 'دوازدهم', 'ریاضی', 40000, 'آخر', 'خوانده', '', '', '09120040000'],
        40000: ['106', 'دوازدهم', 'ریاضی', 40001, 'پس از', 'آخر', '', '', '09120040001'],
    }
    for r, values in rows.items():
        for c, v in enumerate(values):
            if v != '':
                sheet.write(r, c, v)
    book.save(os.path.join(here, 'students.xls'))


def teachers():
    book = xlwt.Workbook(encoding='utf-8')
    sheet = book.add_sheet('Sheet1')
    rows = [
        ['کد دبیر', 'نام', 'نام خانوادگی', 'تلفن'],
        ['T12', 'زهرا', 'کریمی', '0912 111 2233'],
        ['', 'بی کد', 'رد شده', '0912'],
        ['0007', '', 'نوری', ''],
        [8, 'حمید', 'صادقی', 'ندارد'],
    ]
    for r, values in enumerate(rows):
        for c, v in enumerate(values):
            if v != '':
                sheet.write(r, c, v)
    book.save(os.path.join(here, 'teachers.xls'))


def mixed_xls():
    """Every kind of cell xlwt writes, on the first of two sheets: Persian and
    Latin text, shared strings long enough to be split across CONTINUE
    records (one Persian, one Latin, each longer than a record), thousands
    of strings so the table spans many records, integers and hundredths as
    RK, runs of numbers as MULRK, other numbers as NUMBER, booleans, rich
    text, a formula (xlwt saves 0 as its value), a date (a number with a
    date format) and blank cells with a format."""
    book = xlwt.Workbook(encoding='utf-8')
    sheet = book.add_sheet('داده')
    book.add_sheet('Second').write(0, 0, 'not read')
    bold = xlwt.easyxf('font: bold on')
    dates = xlwt.easyxf(num_format_str='YYYY-MM-DD')
    sheet.write(0, 0, 'عنوان', bold)
    sheet.write(0, 1, 'Title')
    sheet.write(1, 0, 'ب' * 9000)
    sheet.write(1, 1, 'x' * 20000)
    sheet.write(2, 0, 123)
    sheet.write(2, 1, -45)
    sheet.write(2, 2, 1.25)
    sheet.write(2, 3, 9121234567)
    sheet.write(2, 4, 0.1)
    sheet.write(2, 5, -1e-7)
    sheet.write(2, 6, 1e20)
    for c in range(7):
        sheet.write(3, c, 1000 + c)
    sheet.write(4, 0, True)
    sheet.write(4, 1, False)
    sheet.write_rich_text(4, 2, ['سه ', ('رنگ', bold.font), ' text'])
    sheet.write(4, 3, xlwt.Formula('2*3'))
    sheet.write(4, 4, datetime.date(2024, 3, 20), dates)
    sheet.write(4, 5, '', bold)
    sheet.write(4, 6, "O'Brien \"quoted\" ;--")
    for r in range(5, 805):
        sheet.write(r, 0, 'ردیف %d' % r)
        sheet.write(r, 1, r * 3)
        sheet.write(r, 2, 'row %d' % (r % 7))
    book.save(os.path.join(here, 'mixed.xls'))


def students_xlsx():
    """students.xls again, as openpyxl writes it: the same import result."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = 'Sheet1'
    src = {
        1: ['anything', 12345, 'not a title', 999, 'x', 'y', 'z', 'w', '+98 912'],
        2: ['101', 'دهم', 'ریاضی', '00123', 'علی', 'رضایی', 1234567890, 'حسن', '+98 912-345 67 89'],
        5: ['', 'یازدهم', 'تجربی', 456, 'مریم', 'احمدی', '0012345678', 'رضا', '۰۹۱۲ ۱۲۳ ۴۵۶۷'],
        6: ['102', 'دهم', 'انسانی', '789', 'سارا', 'کاظمی', '', 'محمد', 9121112233],
        7: ['103', 'دهم', 'ریاضی', '', 'بی', 'کد', '', '', '(0912) 000-1111'],
        8: ['104', 'دهم', 'ریاضی', '  42  ', 'ا' * 5000, 'طولانی', '', '', '٠٩١٢٥٥٥٦٦٦٧'],
        9: ['   ', '', '  ', '', '', '', '', '', ''],
        40000: ['105', 'دوازدهم', 'ریاضی', 40000, 'آخر', 'خوانده', '', '', '09120040000'],
        40001: ['106', 'دوازدهم', 'ریاضی', 40001, 'پس از', 'آخر', '', '', '09120040001'],
    }
    for r, values in src.items():
        for c, v in enumerate(values):
            if v != '':
                sheet.cell(row=r, column=c + 1, value=v)
    book.save(os.path.join(here, 'students.xlsx'))


def mixed_xlsx():
    """What openpyxl writes: shared strings (Persian, Latin, a long one, one
    with a line break), integers, fractions, a large number, booleans, a
    date; a hidden second sheet (the first in the workbook's order is
    read)."""
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = 'داده'
    hidden = book.create_sheet('Hidden')
    hidden.sheet_state = 'hidden'
    hidden['A1'] = 'not read'
    rows = [
        ['عنوان', 'Title', None, 'x'],
        ['ب' * 9000, 'line\nbreak', '  blanks  ', "O'Brien"],
        [123, -45, 1.25, 9121234567, 0.1, -1e-7, 1e20],
        [True, False, datetime.date(2024, 3, 20), 'تاریخ'],
    ]
    for r, values in enumerate(rows, start=1):
        for c, v in enumerate(values, start=1):
            if v is not None:
                sheet.cell(row=r, column=c, value=v)
    for r in range(10, 810):
        sheet.cell(row=r, column=1, value='ردیف %d' % r)
        sheet.cell(row=r, column=2, value=r * 3)
    book.save(os.path.join(here, 'mixed.xlsx'))


students()
teachers()
mixed_xls()
students_xlsx()
mixed_xlsx()
