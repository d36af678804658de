"""A local update server for the tests: HTTPS with a certificate of a test CA made here, and a
plain-HTTP twin, both on 127.0.0.1. It serves files and redirects, and misbehaves on command.

usage: update_server.py <folder>
Makes <folder>/ca.pem (the test CA) and serves <folder>/files. Prints "ready <https port> <http
port>" once both listen, and ends with the process that started it, and appends "<scheme> <path>" to <folder>/requests.log for each request.

  /files/<name>?cut=N        announces the whole length, sends N bytes and closes
  /files/<name>?stall=N      sends N bytes and then nothing
  /files/<name>?silent=1     sends nothing, not even its headers
  /files/<name>?nolength=1   announces no length
  /files/<name>?announce=N   announces N bytes
  /files/<name>?pace=MS      sends 64 KiB pieces MS milliseconds apart
  /redirect?to=<url>&status=302, without "to": no Location
  /location?hex=<bytes>      a 302 whose Location holds exactly these bytes
  /chain/<n>                 redirects to /chain/<n-1>; /chain/0 answers "end"
  /status/<code>             answers with that status
  /garbage                   answers bytes that are not HTTP
  /pattern/<n>               n bytes of a fixed pattern; /pattern/<n>.sha256 their digest
"""

import hashlib
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

FOLDER = sys.argv[1]
PATTERN = hashlib.sha256(b"ulvo").digest() * 32768  # 1 MiB
LOG_LOCK = threading.Lock()


def make_certificates():
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=FOLDER, check=True, capture_output=True)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    openssl("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Ulvo test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", *curve, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(FOLDER, "server.ext"), "w") as ext:
        ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost,DNS:updates.test\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", "server.pem", "-days", "2", "-extfile", "server.ext")


def pattern_digest(size):
    digest = hashlib.sha256()
    left = size
    while left:
        piece = PATTERN[:min(left, len(PATTERN))]
        digest.update(piece)
        left -= len(piece)
    return digest.hexdigest()


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        with LOG_LOCK, open(os.path.join(FOLDER, "requests.log"), "a") as log:
            log.write("%s %s\n" % (self.server.scheme, self.path))
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        parts = url.path.split("/")[1:]
        if parts[0] == "files":
            self.send_file(os.path.join(FOLDER, "files", "/".join(parts[1:])), query)
        elif parts[0] == "redirect":
            headers = [("Location", query["to"])] if "to" in query else []
            self.answer(int(query.get("status", "302")), headers=headers)
        elif parts[0] == "location":
            self.wfile.write(b"HTTP/1.0 302 Found\r\nContent-Length: 0\r\nLocation: " + bytes.fromhex(query["hex"]) + b"\r\n\r\n")
        elif parts[0] == "chain":
            n = int(parts[1])
            if n == 0:
                self.answer(200, b"end")
            else:
                self.answer(302, headers=[("Location", "/chain/%d" % (n - 1))])
        elif parts[0] == "status":
            self.answer(int(parts[1]), b"status body")
        elif parts[0] == "garbage":
            self.wfile.write(b"\x00\x01 not http at all\r\n\r\n")
        elif parts[0] == "pattern":
            if parts[1].endswith(".sha256"):
                self.answer(200, pattern_digest(int(parts[1][:-7])).encode())
            else:
                self.send_pattern(int(parts[1]))
        else:
            self.answer(404)

    def send_pattern(self, size):
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        left = size
        view = memoryview(PATTERN)
        while left:
            piece = view[:min(left, len(PATTERN))]
            self.wfile.write(piece)
            left -= len(piece)

    def send_file(self, path, query):
        with open(path, "rb") as file:
            body = file.read()
        if "silent" in query:
            time.sleep(3600)
        self.send_response(200)
        if "announce" in query:
            self.send_header("Content-Length", query["announce"])
        elif "nolength" not in query:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if "cut" in query:
            self.wfile.write(body[:int(query["cut"])])
            self.wfile.flush()
            return
        if "stall" in query:
            self.wfile.write(body[:int(query["stall"])])
            self.wfile.flush()
            time.sleep(3600)
        if "pace" in query:
            for at in range(0, len(body), 65536):
                self.wfile.write(body[at:at + 65536])
                self.wfile.flush()
                time.sleep(int(query["pace"]) / 1000)
            return
        self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 64

    def __init__(self, scheme, context=None):
        super().__init__(("127.0.0.1", 0), Handler)
        self.scheme = scheme
        if context:
            self.socket = context.wrap_socket(self.socket, server_side=True)


def main():
    os.makedirs(os.path.join(FOLDER, "files"), exist_ok=True)
    make_certificates()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(FOLDER, "server.pem"), os.path.join(FOLDER, "server.key"))
    secure = Server("https", context)
    plain = Server("http")
    for server in (secure, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d %d" % (secure.server_address[1], plain.server_address[1]), flush=True)
    # Ends with the test that started it.
    parent = os.getppid()
    while os.getppid() == parent:
        time.sleep(0.5)


if __name__ == "__main__":
    main()
