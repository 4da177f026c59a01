#!/usr/bin/env python3
"""Mail fixtures of the container tests, written by Python's email and mailbox modules.

    mail_fixtures.py <file> <clean file> <out folder>

Writes <out>/<file name>.eml (multipart/mixed: a quoted-printable text, the clean file
quoted-printable, the file base64 under an RFC 2231 name), .qp.eml (the file quoted-printable),
.nested.eml (the file in a message attached as forward.eml) and .mbox (two messages, the file in
the second).
"""
import email.message
import mailbox
import os
import quopri
import sys
from email import encoders
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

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


# The legacy API writes the RFC 2231 form as asked; the newer one would simplify an ASCII name.
mixed = MIMEMultipart()
for field, value in message('the file', '').items():
    if not field.startswith('Content-') and field != 'MIME-Version':
        mixed[field] = value
mixed.attach(MIMEText('Here is the file you asked for \u2013 and a note.\n', 'plain', 'utf-8'))
note = MIMEText(clean.decode(), 'plain', 'utf-8')
note.replace_header('Content-Transfer-Encoding', 'quoted-printable')
note.set_payload(quopri.encodestring(clean).decode())
note.add_header('Content-Disposition', 'attachment', filename=os.path.basename(clean_path))
mixed.attach(note)
attachment = MIMEBase('application', 'octet-stream')
attachment.set_payload(data)
encoders.encode_base64(attachment)
attachment.add_header('Content-Disposition', 'attachment', filename=('utf-8', '', name))
mixed.attach(attachment)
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
