#!/usr/bin/python3
"""A small HTTP server on 127.0.0.1 for the download tests.

Usage: http_test_server.py [CERT KEY]  (with them it speaks HTTPS)
Prints the port it listens on as its first line, then serves until killed:
  /file            100000 bytes with Content-Length
  /empty           an empty body with Content-Length 0
  /chunked         100000 bytes in chunks, no Content-Length
  /missing         404
  /short           Content-Length 1000 but 400 bytes, then the connection closes
  /slow            Content-Length 10000000, 16384 bytes at once, then a trickle
                   until the client goes away
  /redirect        302 to /file
  /redirect-ftp    302 to an ftp: address
  /redirect-loop   302 to itself
The body of /file, /chunked and the others is bytes(i % 251).
"""

import http.server
import socketserver
import ssl
import sys
import time

SIZE = 100000


def body(size):
    return bytes(i % 251 for i in range(size))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, data, length=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(data) if length is None else length))
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, target):
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "5")
        self.end_headers()
        self.wfile.write(b"moved")

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/file":
            self.send_body(body(SIZE))
        elif path == "/empty":
            self.send_body(b"")
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = body(SIZE)
            for start in range(0, len(data), 8192):
                piece = data[start:start + 8192]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/short":
            self.send_body(body(400), length=1000)
            self.close_connection = True
        elif path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", "10000000")
            self.end_headers()
            self.wfile.write(body(16384))
            self.wfile.flush()
            try:
                for _ in range(600):
                    time.sleep(0.05)
                    self.wfile.write(b"x" * 16)
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
        elif path == "/redirect":
            self.redirect("/file")
        elif path == "/redirect-ftp":
            self.redirect("ftp://127.0.0.1/firmware.zip")
        elif path == "/redirect-loop":
            self.redirect("/redirect-loop")
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    if len(sys.argv) == 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[1], sys.argv[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
