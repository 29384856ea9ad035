"""An HTTP server on loopback that prints its port, and then answers by the path:

/stall    prints a line, sends the start of a body of no stated length, and stops
/broken   closes the connection in the middle of the body
/sink     drops the request's body
/login    reads the request's body, and asks for a login unless it has one
/refuse   asks for a login unless the request has one before it reads the body, and then drops the body
/fresh    reads the request's body, and hangs up without an answer unless the connection is new
/missing  answers 404 with a short JSON body
/gzip, /deflate    answer 200 with CODED in that content coding; with /cut after it, only the first
          half, with /cut/trailer in one chunk and a trailer named like a status line; /gzip/two in
          two gzip members and zero padding, /deflate/bare without the zlib frame, /deflate/bare/chunked
          in chunks of which the first holds one byte, /gzip/br listing also an unknown coding;
          /gzip/zeros is ZEROS in gzip, and /gzip/nested ZEROS in gzip three times over, 64 MiB from a
          body of a few hundred bytes
others    set a cookie, and echo the request's head and body
"""

import gzip
import http.server
import threading
import zlib

# 200,000 bytes: "0000000\n0000001\n" and on.
CODED = b"".join(b"%07d\n" % number for number in range(25000))
# As far as one coding can expand: 16 MiB from about 16 KiB.
ZEROS = bytes(16 << 20)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def answer(self):
        length = int(self.headers.get("Content-Length", 0))
        reused, self.reused = getattr(self, "reused", False), True
        if self.path == "/fresh" and reused:
            self.rfile.read(length)
            self.close_connection = True
            return
        if self.path == "/stall":
            self.wfile.write(b"HTTP/1.1 200 OK\r\n\r\nstart")
            print("stalling", flush=True)
            threading.Event().wait()
        if self.path == "/missing":
            self.rfile.read(length)
            body = b'{"error":"none"}'
            self.wfile.write(b"HTTP/1.1 404 Not Found\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
            return
        if self.path.startswith(("/gzip", "/deflate")):
            coding = self.path.split("/")[1]
            body = gzip.compress(CODED) if coding == "gzip" else zlib.compress(CODED)
            if self.path.endswith("/cut"):
                body = body[:len(body) // 2]
            elif self.path.endswith("/two"):
                body = gzip.compress(CODED[:1000]) + gzip.compress(CODED[1000:]) + bytes(8)
            elif self.path.endswith("/bare"):
                body = zlib.compress(CODED)[2:-4]
            elif self.path.endswith("/cut/trailer"):
                body = body[:len(body) // 2]
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Encoding: %s\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 b"%x\r\n%s\r\n0\r\nHTTP/1.1: 200\r\n\r\n" % (coding.encode(), len(body), body))
                return
            elif self.path.endswith("/bare/chunked"):
                body = zlib.compress(CODED)[2:-4]
                chunks = b"1\r\n%s\r\n%x\r\n%s\r\n0\r\n\r\n" % (body[:1], len(body) - 1, body[1:])
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 + chunks)
                return
            elif self.path.endswith("/br"):
                coding = "br, gzip"
            elif self.path.endswith("/zeros"):
                body = gzip.compress(ZEROS, 9)
            elif self.path.endswith("/nested"):
                body = bytes(64 << 20)
                for _ in range(3):
                    body = gzip.compress(body, 9)
                coding = "gzip, gzip, gzip"
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Encoding: %s\r\nContent-Length: %d\r\n\r\n%s"
                             % (coding.encode(), len(body), body))
            return
        if self.path == "/broken":
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart")
            self.close_connection = True
            return
        if self.path == "/login" and "Authorization" not in self.headers:
            self.rfile.read(length)
            self.wfile.write(b"HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic realm=r\r\nContent-Length: 0\r\n\r\n")
            return
        if self.path == "/refuse" and "Authorization" not in self.headers:
            self.wfile.write(b"HTTP/1.1 401 Who\r\nWWW-Authenticate: Basic realm=r\r\nContent-Length: 0\r\n\r\n")
            self.wfile.flush()
            while length and (piece := self.rfile.read1(min(length, 1 << 20))):
                length -= len(piece)
            return
        while self.path == "/sink" and (piece := self.rfile.read(min(length, 1 << 20))):
            length -= len(piece)

        head = "".join(f"{name}: {value}\n" for name, value in self.headers.items())
        echo = f"{self.command} {self.path}\n{head}\n".encode() + self.rfile.read(length)
        self.wfile.write(b"HTTP/1.1 201 Created\r\nSet-Cookie: visit=1\r\nX-Time:  12:30:00 \r\n"
                         b"Content-Length: %d\r\n\r\n%s" % (len(echo), b"" if self.command == "HEAD" else echo))

    do_GET = do_HEAD = do_POST = do_PUT = do_PATCH = do_DELETE = answer


class Server(http.server.ThreadingHTTPServer):
    request_queue_size = 64

    def handle_error(self, request, client_address):
        """Clients hang up on purpose here."""


server = Server(("127.0.0.1", 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
