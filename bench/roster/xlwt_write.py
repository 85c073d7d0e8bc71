#!/usr/bin/python3
"""Writes the students' workbook of bench_roster (40,000 rows, the same
values, titles in bold, codes as numbers with the format "#,###,##0") with
python3-xlwt, for the comparison of our writer with it. Usage:
xlwt_write.py OUT.xls"""
import sys

import xlwt
rows = 40000
book = xlwt.Workbook(encoding='utf-8')
sheet = book.add_sheet('Sheet 1')
bold = xlwt.easyxf('font: bold on')
num = xlwt.easyxf(num_format_str='#,###,##0')
titles = ['کلاس', 'پایه', 'رشته', 'کد دانش اموزی', 'نام', 'نام خانوادگی', 'کد ملی', 'نام پدر', 'شماره مخصوص پیامک']
for c, t in enumerate(titles):
    sheet.write(0, c, t, bold)
for i in range(rows):
    r = i + 1
    row = sheet.row(r)
    row.write(0, str(100 + i % 30)); row.write(1, 'دهم'); row.write(2, 'ریاضی')
    row.write(3, 100000000 + i, num); row.write(4, 'نام %d' % i); row.write(5, 'خانوادگی %d' % i)
    row.write(6, 1000000000 + i, num); row.write(7, 'پدر %d' % (i % 500)); row.write(8, '0912%07d' % i)
    if r % 1000 == 0:
        sheet.flush_row_data()
book.save(sys.argv[1])
