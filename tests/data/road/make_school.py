#!/usr/bin/python3
"""Writes school.xls, the student roster of the whole-road test, with
python3-xlwt (a writer other than ours): two classes of grade 10 and one row
whose class is given by grade and major only; and twenty.xls, the roster of
the road at core level (also run under Wine): one class of 22 students, 20
with a mobile number written in the ways an office writes them, two without.
Run once; the .xls files are kept in the repository."""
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



def write(name, rows):
    book = xlwt.Workbook(encoding='utf-8')
    sheet = book.add_sheet('Sheet1')
    for r, values in enumerate(rows):
        for c, v in enumerate(values):
            if v != '':
                sheet.write(r, c, v)
    book.save(os.path.join(here, name))


write('school.xls', rows)

first = ['علی', 'زهرا', 'مریم', 'سارا', 'حسین', 'رضا', 'فاطمه', 'محمد', 'نرگس', 'امیر', 'لیلا']
last = ['رضایی', 'احمدی', 'کاظمی', 'موسوی', 'حسینی', 'محمدی', 'کریمی', 'نوری']
persian = str.maketrans('0123456789', '۰۱۲۳۴۵۶۷۸۹')
twenty = [rows[0]]
for i in range(22):
    code = 2001 + i
    number = '091234570%02d' % i
    if i in (5, 16):
        number = ''  # no number: removed from the queue without a request
    elif i % 4 == 1:
        number = number.translate(persian)
    elif i % 4 == 2:
        number = '+98 ' + number[1:4] + ' ' + number[4:7] + ' ' + number[7:]
    elif i % 4 == 3:
        number = int(number)  # a number cell: the leading zero is gone
    twenty.append(['201', '10', 'ریاضی', code, first[i % len(first)], last[i % len(last)], '',
                   'پدر', number])
write('twenty.xls', twenty)
