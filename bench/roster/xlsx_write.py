#!/usr/bin/python3
"""Writes the students' workbook of bench_roster as .xlsx with
python3-openpyxl: the same 40,000 rows as xlwt_write.py (codes as numbers,
the rest as text), for the import's peak memory on an Open XML workbook.
Usage: xlsx_write.py OUT.xlsx"""
import sys

import openpyxl
rows = 40000
book = openpyxl.Workbook(write_only=True)
sheet = book.create_sheet('Sheet 1')
sheet.append(['کلاس', 'پایه', 'رشته', 'کد دانش اموزی', 'نام', 'نام خانوادگی', 'کد ملی', 'نام پدر', 'شماره مخصوص پیامک'])
for i in range(rows):
    sheet.append([str(100 + i % 30), 'دهم', 'ریاضی', 100000000 + i, 'نام %d' % i, 'خانوادگی %d' % i,
                  1000000000 + i, 'پدر %d' % (i % 500), '0912%07d' % i])
book.save(sys.argv[1])
