"""An SMTP server on loopback whose replies never end: misbehaving_smtp.py MODE [PEM].

Prints its port. "line" greets with a first line that has no end, "greeting" with ever more "220-"
lines, and "ehlo" greets and then answers EHLO with ever more "250-" lines; "starttls" does that to
the EHLO that follows STARTTLS, with the certificate and key in PEM. "slow-greeting", "slow-ehlo" and
"slow-starttls" do as those but send a reply one byte every quarter of a second, and "slow-record" sends
the encrypted records of the reply to the EHLO after STARTTLS one byte every 20 ms. It writes until the
client hangs up.
"""

import socket
import ssl
import sys
import threading
import time

mode = sys.argv[1]


def read_line(connection):
    line = b""
    while not line.endswith(b"\n"):
        byte = connection.recv(1)
        if not byte:
            raise OSError("the client hung up")
        line += byte
    return line


def trickle_records(connection, context):
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    tls = context.wrap_bio(incoming, outgoing, server_side=True)
    while True:
        try:
            tls.do_handshake()
            break
        except ssl.SSLWantReadError:
            connection.sendall(outgoing.read())
            incoming.write(connection.recv(65536) or b"")
    connection.sendall(outgoing.read())
    while True:
        try:
            tls.read()  # EHLO
            break
        except ssl.SSLWantReadError:
            incoming.write(connection.recv(65536) or b"")
    while True:
        tls.write(b"250-SIZE 1000000\r\n" * 200)
        for byte in outgoing.read():
            connection.sendall(bytes([byte]))
            time.sleep(0.02)


def serve(connection):
    with connection:
        try:
            if mode == "line":
                connection.sendall(b"220 ")
                piece = b"x" * 65536
            elif mode.endswith("greeting"):
                piece = b"220-mail.example.org says hello\r\n" * 2000
            else:
                connection.sendall(b"220 mail.example.org ESMTP\r\n")
                read_line(connection)
                if mode.endswith(("starttls", "record")):
                    connection.sendall(b"250-mail.example.org\r\n250 STARTTLS\r\n")
                    read_line(connection)
                    connection.sendall(b"220 Go ahead\r\n")
                    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                    context.load_cert_chain(sys.argv[2])
                    if mode == "slow-record":
                        trickle_records(connection, context)
                    connection = context.wrap_socket(connection, server_side=True)
                    read_line(connection)
                piece = b"250-SIZE 1000000\r\n" * 4000
            while True:
                if mode.startswith("slow"):
                    connection.sendall(piece[:1])
                    time.sleep(0.25)
                else:
                    connection.sendall(piece)
        except OSError:
            pass


listener = socket.create_server(("127.0.0.1", 0))
print(listener.getsockname()[1], flush=True)
while True:
    threading.Thread(target=serve, args=(listener.accept()[0],), daemon=True).start()
