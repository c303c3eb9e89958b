#!/usr/bin/env python3
"""HTTP(S) server for the source-loading tests; standard library only.

Binds 127.0.0.1 on an ephemeral port and prints the port on the first line of
standard output. Every request is appended to the log file as one line:
method, request target, Host header and Authorization header, separated by tabs.
A request in absolute form ("GET http://compose.test/ok.yml") is served as if
the server were that host, so the server doubles as an HTTP proxy for test
host names; CONNECT requests are logged and refused with 403.

With --tls-dir DIR, a test CA and a server certificate for 127.0.0.1 and
localhost are made in DIR with the openssl command (DIR/ca.pem, and DIR/certs
holding the CA under its hash name for SSL_CERT_DIR) and the server speaks TLS.

Routes:
  /ok.yml, /with space.yml   a small compose document
  /null.yml                  "---" alone
  /empty                     200 with an empty body
  /status/<code>             that status, with a short body for codes that allow one
  /redirect/<n>              302 to /redirect/<n-1>; /redirect/0 is /ok.yml
  /goto?to=<location>        302 with that Location
  /auth                      200 for Basic "user:p@ss", 401 otherwise
  /big?n=<count>             a chunked document with <count> services
  /stall                     200 and the first line of a document, then silence
  /stall-headers             silence before any response
  /stalled-body/<code>       that status (redirects to /ok.yml), then a body that never completes

Hostile routes: each misbehaves in one way for at most ?seconds=<n> (default 300).
  /hostile/reset             part of a body, then a connection reset
  /hostile/short             a body that ends before its Content-Length
  /hostile/bad-chunked       a chunked body whose second chunk size is not a number
  /hostile/loop              302 to itself, for ever
  /hostile/silent            reads the request and never answers
  /hostile/drip              headers, then the body one byte a second
  /hostile/drip-headers      the response one byte a second, status line first
  /hostile/gzip?size=<n>     a gzip body that expands to a valid document of n bytes
"""
import argparse
import os
import socket
import struct
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

OK_YAML = b"services:\n  web:\n    image: nginx\n"
EXPECTED_AUTH = "Basic dXNlcjpwQHNz"  # user:p@ss

log_lock = threading.Lock()


def make_certificates(directory):
    os.makedirs(directory, exist_ok=True)

    def run(*args):
        subprocess.run(["openssl", *args], cwd=directory, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=stacksew test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *curve, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost")
    with open(os.path.join(directory, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
    digest = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", "ca.pem"], cwd=directory,
                            check=True, capture_output=True, text=True).stdout.strip()
    os.makedirs(os.path.join(directory, "certs"), exist_ok=True)
    with open(os.path.join(directory, "ca.pem"), "rb") as src, \
            open(os.path.join(directory, "certs", digest + ".0"), "wb") as dst:
        dst.write(src.read())


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        line = "\t".join([self.command, self.path, self.headers.get("Host", ""),
                          self.headers.get("Authorization", "")])
        with log_lock, open(self.server.log_path, "a") as log:
            log.write(line + "\n")

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if status not in (204, 304) and status >= 200:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and status not in (204, 304):
            self.wfile.write(body)

    def do_CONNECT(self):
        self.record()
        self.close_connection = True
        self.reply(403, b"no tunnels here\n", [("Connection", "close")])

    def do_GET(self):
        self.record()
        target = self.path
        if target.startswith("http://"):
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        parts = urllib.parse.urlsplit(target)
        path = urllib.parse.unquote(parts.path)
        query = urllib.parse.parse_qs(parts.query)

        if path in ("/ok.yml", "/with space.yml", "/redirect/0"):
            self.reply(200, OK_YAML, [("Content-Type", "application/yaml")])
        elif path == "/null.yml":
            self.reply(200, b"---\n")
        elif path == "/empty":
            self.reply(200)
        elif path.startswith("/status/"):
            self.reply(int(path[len("/status/"):]), b"services: {}\n")
        elif path.startswith("/redirect/"):
            n = int(path[len("/redirect/"):])
            self.reply(302, b"", [("Location", "/redirect/%d" % (n - 1))])
        elif path == "/goto":
            self.reply(302, b"", [("Location", query["to"][0])])
        elif path == "/auth":
            if self.headers.get("Authorization") == EXPECTED_AUTH:
                self.reply(200, OK_YAML)
            else:
                self.reply(401, b"", [("WWW-Authenticate", 'Basic realm="test"')])
        elif path == "/big":
            self.send_big(int(query.get("n", ["1000"])[0]))
        elif path == "/stall":
            self.close_connection = True
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"services:\n")
            self.wfile.flush()
            time.sleep(30)
        elif path.startswith("/stalled-body/"):
            # A response whose body never completes: only a client that leaves it unread moves on.
            self.close_connection = True
            code = int(path[len("/stalled-body/"):])
            self.send_response(code)
            if code in (301, 302, 303, 307, 308):
                self.send_header("Location", "/ok.yml")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"partial")
            self.wfile.flush()
            time.sleep(30)
        elif path.startswith("/hostile/"):
            self.hostile(path[len("/hostile/"):], query)
        elif path == "/stall-headers":
            self.close_connection = True
            time.sleep(30)
        else:
            self.reply(404, b"not found\n")

    def hostile(self, kind, query):
        seconds = float(query.get("seconds", ["300"])[0])
        deadline = time.monotonic() + seconds
        self.close_connection = True
        if kind == "reset":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"services:\n  web:\n    image: ngi")
            self.wfile.flush()
            time.sleep(0.2)
            # Closing with a zero linger time sends a reset instead of a normal end.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        elif kind == "short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"services:\n  web:\n    image: ngi")
        elif kind == "bad-chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.wfile.write(b"a\r\nservices:\n\r\nzz\r\n  web: {}\n\r\n0\r\n\r\n")
        elif kind == "loop":
            self.reply(302, b"", [("Location", "/hostile/loop")])
        elif kind == "silent":
            self.sleep_until(deadline)
        elif kind in ("drip", "drip-headers"):
            head = b"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"
            body = b"services:\n  web:\n    image: nginx\n" + b"#" * 100000
            if kind == "drip":
                self.wfile.write(head)
                self.wfile.flush()
                data = body
            else:
                data = head + body
            for i in range(len(data)):
                if time.monotonic() >= deadline:
                    break
                try:
                    self.wfile.write(data[i:i + 1])
                    self.wfile.flush()
                except OSError:
                    break  # the client gave up
                time.sleep(1)
        elif kind == "gzip":
            self.send_gzip_document(int(query.get("size", ["4194304"])[0]))
        else:
            self.reply(404, b"not found\n")

    def send_gzip_document(self, size):
        """A chunked gzip stream of a small document followed by blank lines, size bytes in all."""
        self.send_response(200)
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

        def chunk(data):
            if data:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

        head = OK_YAML[:size]
        packer = zlib.compressobj(6, zlib.DEFLATED, 31)
        chunk(packer.compress(head))
        left = size - len(head)
        block = b"\n" * (1 << 20)
        try:
            while left > 0:
                chunk(packer.compress(block[:min(left, len(block))]))
                left -= len(block)
            chunk(packer.flush())
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            pass  # the client stopped reading

    def sleep_until(self, deadline):
        while time.monotonic() < deadline:
            time.sleep(0.5)

    def send_big(self, count):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

        def chunk(data):
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))

        chunk(b"services:\n")
        batch = []
        for i in range(count):
            batch.append(b"  service%d:\n    image: image%d\n" % (i, i))
            if len(batch) == 100:
                chunk(b"".join(batch))
                batch = []
        if batch:
            chunk(b"".join(batch))
        self.wfile.write(b"0\r\n\r\n")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    ssl_context = None
    log_path = ""

    def finish_request(self, request, client_address):
        if self.ssl_context is None:
            return super().finish_request(request, client_address)
        try:
            wrapped = self.ssl_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # the client refused our certificate
        try:
            self.RequestHandlerClass(wrapped, client_address, self)
        finally:
            wrapped.close()

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are part of the tests


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--tls-dir")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.log_path = args.log
    open(args.log, "a").close()
    if args.tls_dir:
        make_certificates(args.tls_dir)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(args.tls_dir, "server.pem"),
                                os.path.join(args.tls_dir, "server.key"))
        server.ssl_context = context
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
