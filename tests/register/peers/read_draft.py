#!/usr/bin/env python3
"""Reads an e-mail draft with Python's own mail parser, as a mail client would, and writes what it
found into a folder, one UTF-8 file a field, for the test that compares them:

    read_draft.py DRAFT OUTPUT_FOLDER

to: the addresses of the To header, one a line (empty without one); subject, x-unsent: the header
values as decoded; headers: every header name, one a line; date: the Date header in seconds since
1970; content-type, charset; body: the decoded text; body-is-utf8: "yes" when the body's bytes are
strict UTF-8; defects: every defect the parser noted, one a line.
"""
import email
import email.policy
import pathlib
import sys


def addresses(message, name):
    header = message[name]
    return '' if header is None else '\n'.join(
        a.username + ('@' + a.domain if a.domain else '') for a in header.addresses)


def defects_of(message):
    found = list(message.defects)
    for value in message.values():
        found += getattr(value, 'defects', ())
    return '\n'.join(type(defect).__name__ for defect in found)


def main():
    draft, output = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    with open(draft, 'rb') as source:
        message = email.message_from_binary_file(source, policy=email.policy.default)
    body_bytes = message.get_payload(decode=True)
    try:
        body_bytes.decode('utf-8', errors='strict')
        body_is_utf8 = 'yes'
    except UnicodeDecodeError:
        body_is_utf8 = 'no'
    date = message['Date']
    fields = {
        'to': addresses(message, 'To'),
        'subject': str(message['Subject'] or ''),
        'x-unsent': str(message['X-Unsent'] or ''),
        'headers': '\n'.join(message.keys()),
        'date': '' if date is None or date.datetime is None else str(int(date.datetime.timestamp())),
        'content-type': message.get_content_type(),
        'charset': message.get_content_charset() or '',
        'body': message.get_content(),
        'body-is-utf8': body_is_utf8,
        'defects': defects_of(message),
    }
    output.mkdir(parents=True, exist_ok=True)
    for name, text in fields.items():
        (output / name).write_text(text, encoding='utf-8')


if __name__ == '__main__':
    main()
