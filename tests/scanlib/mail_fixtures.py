#!/usr/bin/env python3
"""Mail fixtures of the container tests, written by Python's email and mailbox modules.

    mail_fixtures.py <file> <clean file> <out folder>

Writes <out>/<file name>.eml (multipart/mixed: a quoted-printable text, the clean file
quoted-printable, the file base64 under an RFC 2231 name), .qp.eml (the file quoted-printable),
.nested.eml (the file in a message attached as forward.eml) and .mbox (two messages, the file in
the second).
"""
import email.message
import email.utils
import mailbox
import os
import sys

path, clean_path, out = sys.argv[1:4]
name = os.path.basename(path)
data = open(path, 'rb').read()
clean = open(clean_path, 'rb').read()


def message(subject, body):
    msg = email.message.EmailMessage()
    msg['From'] = 'Ann Sender <ann@example.org>'
    msg['To'] = 'bob@example.net'
    msg['Subject'] = subject
    msg['Date'] = 'Thu, 01 Jan 2026 10:00:00 +0000'
    msg['Message-ID'] = '<%s@example.org>' % abs(hash(subject))
    msg.set_content(body, cte='quoted-printable')
    return msg


def write(file_name, msg):
    with open(os.path.join(out, file_name), 'wb') as f:
        f.write(msg.as_bytes())


mixed = message('the file', 'Here is the file you asked for \u2013 and a note.\n')
mixed.add_attachment(clean, maintype='text', subtype='plain', filename=os.path.basename(clean_path),
                     cte='quoted-printable')
mixed.add_attachment(data, maintype='application', subtype='octet-stream', filename=('utf-8', '', name))
write(name + '.eml', mixed)

quoted = message('the file, quoted', 'Quoted-printable this time.\n')
quoted.add_attachment(data, maintype='application', subtype='octet-stream', filename=name,
                      cte='quoted-printable')
write(name + '.qp.eml', quoted)

inner = message('the original', 'The original message.\n')
inner.add_attachment(data, maintype='application', subtype='octet-stream', filename=name)
outer = message('Fwd: the original', 'Forwarded as an attachment.\n')
outer.add_attachment(inner, filename='forward.eml')
write(name + '.nested.eml', outer)

box_path = os.path.join(out, name + '.mbox')
if os.path.exists(box_path):
    os.remove(box_path)
box = mailbox.mbox(box_path)
box.add(message('first', 'From here on, a plain message.\n'))
box.add(mixed)
box.close()
