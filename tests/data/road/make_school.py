#!/usr/bin/python3
"""Writes school.xls, the student roster of the whole-road test, with
python3-xlwt (a writer other than ours): two classes of grade 10 and one row
whose class is given by grade and major only. Run once; the .xls is kept in
the repository."""
import os

import xlwt

here = os.path.dirname(os.path.abspath(__file__))

rows = [
    ['کلاس', 'پایه', 'رشته', 'کد دانش آموز', 'نام', 'نام خانوادگی', 'کد ملی', 'نام پدر',
     'شماره پیامک'],
    ['101', '10', 'ریاضی', 1001, 'علی', 'رضایی', '0012345678', 'حسن', '0912 345 6701'],
    ['101', '10', 'ریاضی', 1002, 'زهرا', 'اوحدی', '0012345679', 'محمد', '09123456702'],
    ['101', '10', 'ریاضی', 1003, 'مریم', 'احمدی', '', 'رضا', ''],
    ['102', '10', 'تجربی', 1004, 'سارا', 'کاظمی', '', 'جواد', '09123456704'],
    ['', '11', 'انسانی', 1005, 'حسین', 'موسوی', '', 'ناصر', '09123456705'],
]

book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('Sheet1')
for r, values in enumerate(rows):
    for c, v in enumerate(values):
        if v != '':
            sheet.write(r, c, v)
book.save(os.path.join(here, 'school.xls'))
