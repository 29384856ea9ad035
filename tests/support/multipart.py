"""Reads a multipart/form-data request as servers do: multipart.py FILE.

FILE holds the request as it came, or as a server echoed it: request line, header fields and body. For each file part, prints
its name and file name as werkzeug reads them, then a line "--", then the same as python's email reads them.
"""

import email
import email.policy
import io
import sys

from werkzeug.formparser import parse_form_data

request = open(sys.argv[1], "rb").read()
# Echoing servers end the lines of the head with a line feed alone.
end, gap = min((request.find(gap), gap) for gap in (b"\r\n\r\n", b"\n\n") if gap in request)
head, body = request[:end], request[end + len(gap):]
fields = dict(line.split(b": ", 1) for line in head.replace(b"\r\n", b"\n").split(b"\n")[1:])
fields = {name.lower(): value for name, value in fields.items()}
if fields.get(b"transfer-encoding", b"").lower() == b"chunked":
    chunked, body = body, b""
    while True:
        size, _, chunked = chunked.partition(b"\r\n")
        size = int(size.split(b";")[0], 16)
        if size == 0:
            break
        body, chunked = body + chunked[:size], chunked[size + 2:]
content_type = fields[b"content-type"].decode("latin-1")

environ = {"REQUEST_METHOD": "POST", "CONTENT_TYPE": content_type, "CONTENT_LENGTH": str(len(body)),
           "wsgi.input": io.BytesIO(body)}
_, form, files = parse_form_data(environ)
lines = [f"{name}\t{value.filename}" for name, value in files.items(multi=True)]
lines.append("--")
message = email.message_from_bytes(b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body,
                                   policy=email.policy.default)
for part in message.iter_parts():
    if part.get_filename() is not None:
        lines.append(f"{part.get_param('name', header='content-disposition')}\t{part.get_filename()}")
sys.stdout.write("\n".join(lines) + "\n")
