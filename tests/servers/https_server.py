#!/usr/bin/python3
"""Loopback HTTPS server for Tidewell's update-check tests.

Run with Debian's interpreter (/usr/bin/python3). It listens on a free port of
--host and prints "PORT <n>" on standard output once it accepts connections,
then one line "GET <path>" per request it receives.

    https_server.py --tls-dir FOLDER [--plain] [--host ADDRESS]

  --tls-dir FOLDER   TLS material (ca.pem, server.pem, server.key), made there on
                     first use like the SMTP test server's; clients trust ca.pem
  --plain            plain HTTP instead of HTTPS (a server that must never be asked)
  --host ADDRESS     listening address (default 127.0.0.1)

What each path answers:
  /int/N             XML property list, "BuildNumber" the integer N
  /text/T            XML property list, "BuildNumber" the string T
  /binary/N          binary property list, "BuildNumber" the integer N
  /missing           XML property list without "BuildNumber"
  /array             XML property list with an array at the top
  /notplist          an HTML page
  /failing           500, with a property list naming a newer build as its body
  /large             a property list of about 2 MiB
  /hang              reads the request and never answers
  /redirect?to=URL   302 to URL
  anything else      404
"""

import argparse
import os
import plistlib
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from smtp_server import make_tls_material  # noqa: E402


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, body, content_type="application/x-plist", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        print("GET %s" % self.path, flush=True)
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/", 1)
        head, rest = parts[0], urllib.parse.unquote(parts[1]) if len(parts) > 1 else ""
        if head == "int":
            self.answer(200, plistlib.dumps({"BuildNumber": int(rest), "Notes": "ignored"}))
        elif head == "text":
            self.answer(200, plistlib.dumps({"BuildNumber": rest}))
        elif head == "binary":
            self.answer(200, plistlib.dumps({"BuildNumber": int(rest)}, fmt=plistlib.FMT_BINARY))
        elif head == "missing":
            self.answer(200, plistlib.dumps({"Version": "2.0"}))
        elif head == "array":
            self.answer(200, plistlib.dumps([{"BuildNumber": 999999}]))
        elif head == "failing":
            self.answer(500, plistlib.dumps({"BuildNumber": 999999}))
        elif head == "notplist":
            self.answer(200, b"<html><body>Not here</body></html>", "text/html")
        elif head == "large":
            self.answer(200, plistlib.dumps({"BuildNumber": 999999, "Padding": "x" * (2 << 20)}))
        elif head == "hang":
            while True:
                time.sleep(3600)
        elif head == "redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.answer(302, b"", "text/plain", [("Location", target)])
        else:
            self.answer(404, b"Not found", "text/plain")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tls-dir")
    parser.add_argument("--plain", action="store_true")
    parser.add_argument("--host", default="127.0.0.1")
    args = parser.parse_args()

    server = ThreadingHTTPServer((args.host, 0), Handler)
    server.daemon_threads = True
    if not args.plain:
        if not args.tls_dir:
            parser.error("HTTPS needs --tls-dir")
        _, cert_path, key_path = make_tls_material(args.tls_dir)
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert_path, key_path)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
