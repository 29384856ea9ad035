"""An SMTP server on loopback whose replies never end: misbehaving_smtp.py line|greeting|ehlo.

Prints its port. "line" greets with a first line that has no end, "greeting" with ever more "220-"
lines, and "ehlo" greets and then answers EHLO with ever more "250-" lines. It writes until the client
hangs up.
"""

import socket
import sys
import threading

mode = sys.argv[1]


def serve(connection):
    with connection:
        try:
            if mode == "line":
                connection.sendall(b"220 ")
                piece = b"x" * 65536
            elif mode == "greeting":
                piece = b"220-mail.example.org says hello\r\n" * 2000
            else:
                connection.sendall(b"220 mail.example.org ESMTP\r\n")
                connection.makefile("rb").readline()
                piece = b"250-SIZE 1000000\r\n" * 4000
            while True:
                connection.sendall(piece)
        except OSError:
            pass


listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
while True:
    threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()
