#!/usr/bin/env python3
"""A small HTTP(S) server on 127.0.0.1 for the network tests.

Prints the port it listens on as its first line of output, then serves until killed:
  /status/<code>          that status with a short body (204 included, to show it is ignored)
  /redirect/<n>/<path>    302 to /redirect/<n-1>/<path>, and /redirect/0/<path> to /<path>
  anything else           the file of that path under --root, or 404; while a file
                          <path>.hold exists beside it, the answer waits for its removal,
                          and once the whole file is sent <path>.sent is created; a file
                          <path>.redirect makes it a 302 to the address that file holds;
                          the lines of a file <path>.headers ("Name: value") go out with it
  CONNECT host:port       with --proxy: a tunnel to that address (logged with the path
                          "CONNECT host:port"), as an HTTPS proxy does
Every request is appended to --log as one JSON line: {"path": ..., "headers": [[name, value], ...]}
in the order the client sent them.
"""
import argparse
import http.server
import json
import os
import select
import shutil
import socket
import ssl
import sys
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--root", default=".")
parser.add_argument("--log", required=True)
parser.add_argument("--port", type=int, default=0)
parser.add_argument("--proxy", action="store_true")
args = parser.parse_args()
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        # The TLS handshake happens here, in the connection's own thread, so a client that
        # is slow to finish one (or never does) holds up only itself, not the accepting loop.
        self.handshake_failed = False
        if isinstance(self.request, ssl.SSLSocket):
            try:
                self.request.do_handshake()
            except (ssl.SSLError, OSError):
                self.handshake_failed = True
        super().setup()

    def handle(self):
        if not self.handshake_failed:
            super().handle()

    def log_message(self, *unused):
        pass

    def record(self):
        with log_lock, open(args.log, "a") as log:
            log.write(json.dumps({"path": self.path, "headers": list(map(list, self.headers.items()))}) + "\n")

    def extra_headers(self, path):
        if not os.path.isfile(path + ".headers"):
            return []
        with open(path + ".headers") as f:
            return [tuple(part.strip() for part in line.split(":", 1)) for line in f if ":" in line]

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        parts = self.path.lstrip("/").split("/", 2)
        if parts[0] == "status" and len(parts) >= 2:
            self.reply(int(parts[1]), b'{"version":"99.0.0","url":"https://127.0.0.1/x","signature":"x"}')
        elif parts[0] == "redirect" and len(parts) == 3:
            hops = int(parts[1])
            target = "/redirect/%d/%s" % (hops - 1, parts[2]) if hops > 0 else "/" + parts[2]
            self.reply(302, headers=[("Location", target)])
        else:
            path = os.path.join(args.root, self.path.lstrip("/").split("?")[0])
            if os.path.isfile(path + ".redirect"):
                with open(path + ".redirect") as f:
                    self.reply(302, headers=[("Location", f.read().strip())] + self.extra_headers(path))
                return
            if not os.path.isfile(path):
                self.reply(404, b"not found")
                return
            while os.path.exists(path + ".hold"):
                time.sleep(0.05)
            self.send_response(200)
            for name, value in self.extra_headers(path):
                self.send_header(name, value)
            self.send_header("Content-Length", str(os.path.getsize(path)))
            self.send_header("Connection", "close")
            self.end_headers()
            with open(path, "rb") as f:
                shutil.copyfileobj(f, self.wfile, 1 << 20)
            self.wfile.flush()
            open(path + ".sent", "w").close()

    def do_CONNECT(self):
        if not args.proxy:
            self.reply(405)
            return
        self.path = "CONNECT " + self.path
        self.record()
        host, port = self.path.split(" ", 1)[1].rsplit(":", 1)
        upstream = socket.create_connection((host, int(port)))
        self.send_response(200, "Connection Established")
        self.end_headers()
        self.wfile.flush()
        sockets = [self.connection, upstream]
        while True:
            readable, _, _ = select.select(sockets, [], [])
            for source in readable:
                data = source.recv(65536)
                if not data:
                    upstream.close()
                    self.close_connection = True
                    return
                (upstream if source is self.connection else self.connection).sendall(data)


server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
if args.cert:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print(server.server_address[1], flush=True)
sys.stdout.close()
server.serve_forever()
