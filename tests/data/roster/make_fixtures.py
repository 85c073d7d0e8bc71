#!/usr/bin/python3
"""Writes the roster fixtures with python3-xlwt (a writer other than ours):
students.xls and teachers.xls. Run once; the .xls files are kept in the
repository."""
import os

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


students()
teachers()
