#!/usr/bin/env python3
"""Reads the register's CSV with Python's own csv module, as a spreadsheet import would, and writes
each record's fields on one line, separated by the unit separator (0x1F), UTF-8:

    read_csv.py CSV OUTPUT

The CSV must be strict UTF-8 with CR LF line ends and nine fields a record; anything else exits 1.
"""
import csv
import sys


def main(source, target):
    with open(source, encoding='utf-8', errors='strict', newline='') as stream:
        text = stream.read()
    if text.replace('\r\n', '').find('\n') >= 0:
        sys.exit('a line end without CR')
    records = list(csv.reader(text.splitlines(keepends=True), strict=True))
    for record in records:
        if len(record) != 9:
            sys.exit('a record of %d fields' % len(record))
    with open(target, 'w', encoding='utf-8', newline='') as out:
        for record in records:
            out.write('\x1f'.join(record) + '\n')


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
