#!/usr/bin/python3
"""Loopback FTP / FTPS test server (pyftpdlib) with fault injection.

Prints "PORT <n>" on standard output once it accepts connections, then serves
until it is killed. Run it with Debian's /usr/bin/python3 (python3-pyftpdlib,
python3-openssl).

Usage:
  ftp_server.py --root DIR [options]

  --root DIR            folder served as the user's home (required)
  --user NAME           user name (default "user"); --password TEXT (default "secret")
  --anonymous           also accept "anonymous" (any password) with the same root
  --host ADDR           address to listen on (default 127.0.0.1; "::1" for IPv6)
  --port N              port (default 0: a free one)
  --tls none|explicit   explicit TLS with AUTH TLS (PBSZ/PROT), default none
  --tls-required        refuse USER/PASS before AUTH TLS and data without PROT P
  --cert FILE --key FILE
                        certificate and key; without them a self-signed pair for
                        CN=localhost / IP 127.0.0.1 / ::1 is generated in a temporary folder
  --mlsd on|off         offer MLSD/MLST (default on); off: LIST only
  --disable CMD[,CMD]   commands the server does not know at all (500, absent from FEAT),
                        e.g. EPSV, MFMT, MDTM, SIZE, REST
  --masquerade ADDR     address announced in PASV replies (a NAT'd server)
  --syst TEXT           the SYST reply's text (default "UNIX Type: L8")
  --listing-file FILE   answer every LIST and MLSD with the bytes of FILE instead of
                        the real folder (odd formats, unsafe names, NUL bytes, charsets)
  --ignore-listing-path LIST and MLSD list the current folder whatever folder they name
  --idle-timeout SECONDS  close a control connection idle that long ("421 Control
                        connection timed out."), default 300

Faults:
  --refuse CMD[,CMD]    answer these commands with "550 Refused by test server."
                        (e.g. RNFR, RNTO, DELE, MKD, RMD, MFMT, EPSV)
  STOR/APPE of a name ending in ".refuse" is always answered with 550.
  --drop-after N        cut the data connection of RETR/STOR/APPE after N bytes
  --drop-times K        ... for the first K such transfers only (default 1; 0: always)
  --stall CMD[,CMD]     never answer these commands (the client's read time-out fires)
  --garbage CMD[,CMD]   answer these commands with a line that is no FTP reply
  --throttle N          move data at about N bytes per second each way (plain FTP
                        only): a slow server, whose transfers take seconds
  --receive-buffer N|auto  with --throttle: the data connections' receive buffer,
                        default 65536; "auto" leaves it to the kernel, which grows
                        it up to tcp_rmem's maximum and so acknowledges megabytes
                        that the slow server has not read yet
  --even                with --throttle: move the data evenly, a little at a time,
                        as a link does, instead of a second's worth at once and then
                        nothing for two seconds (pyftpdlib's own throttle)
"""

import argparse
import os
import shutil
import socket
import sys
import tempfile
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

try:
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
except ImportError:  # python3-openssl missing
    TLS_DTPHandler = TLS_FTPHandler = None


def take_option(name):
    """Takes `name VALUE` out of sys.argv, for the scripts that extend this
    server with options of their own; None when it is not there."""
    if name not in sys.argv:
        return None
    at = sys.argv.index(name)
    value = sys.argv[at + 1]
    del sys.argv[at:at + 2]
    return value


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="user")
    p.add_argument("--password", default="secret")
    p.add_argument("--anonymous", action="store_true")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--tls", choices=["none", "explicit"], default="none")
    p.add_argument("--tls-required", action="store_true")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--mlsd", choices=["on", "off"], default="on")
    p.add_argument("--disable", default="")
    p.add_argument("--masquerade")
    p.add_argument("--listing-file")
    p.add_argument("--ignore-listing-path", action="store_true")
    p.add_argument("--idle-timeout", type=float, default=300)
    p.add_argument("--syst")
    p.add_argument("--refuse", default="")
    p.add_argument("--drop-after", type=int, default=-1)
    p.add_argument("--drop-times", type=int, default=1)
    p.add_argument("--stall", default="")
    p.add_argument("--garbage", default="")
    p.add_argument("--throttle", type=int, default=0)
    p.add_argument("--receive-buffer", default="65536")
    p.add_argument("--even", action="store_true")
    return p.parse_args()


def command_set(text):
    return {c.strip().upper() for c in text.split(",") if c.strip()}


def make_certificate(folder):
    """A fresh self-signed certificate, valid for localhost and both loopback addresses."""
    from OpenSSL import crypto

    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.set_version(2)
    cert.get_subject().CN = "localhost"
    cert.set_serial_number(int.from_bytes(os.urandom(8), "big"))
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(2 * 24 * 3600)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.add_extensions([crypto.X509Extension(b"subjectAltName", False,
                                              b"DNS:localhost, IP:127.0.0.1, IP:0:0:0:0:0:0:0:1")])
    cert.sign(key, "sha256")
    cert_path = os.path.join(folder, "cert.pem")
    key_path = os.path.join(folder, "key.pem")
    with open(cert_path, "wb") as f:
        f.write(crypto.dump_certificate(crypto.FILETYPE_PEM, cert))
    with open(key_path, "wb") as f:
        f.write(crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    return cert_path, key_path


class Faults:
    syst = None  # text of the SYST reply
    listing = None  # bytes served for LIST and MLSD
    ignore_listing_path = False
    refuse = set()
    stall = set()
    garbage = set()
    drop_after = -1
    drop_left = 1  # transfers still to cut; negative: every one


def data_handler(base):
    class FaultyDTP(base):
        """Cuts the data connection once `drop_after` bytes went through it."""

        def _allowance(self):
            if Faults.drop_after < 0 or Faults.drop_left == 0 or self.file_obj is None:
                return None
            return Faults.drop_after - (self.tot_bytes_sent + self.tot_bytes_received)

        def _cut(self):
            if Faults.drop_left > 0:
                Faults.drop_left -= 1
            channel = self.cmd_channel
            self.close()
            # What a real server says when its data connection breaks.
            channel.respond("426 Connection closed; transfer aborted.")

        def send(self, data):
            left = self._allowance()
            if left is not None:
                if left <= 0:
                    self._cut()
                    return 0
                data = bytes(data)[:left]
            return super().send(data)

        def handle_read(self):
            left = self._allowance()
            if left is not None and left <= 0:
                self._cut()
                return
            super().handle_read()

        handle_read_event = handle_read

        def use_sendfile(self):
            return Faults.drop_after < 0 and super().use_sendfile()

    return FaultyDTP


def control_handler(base):
    class FaultyFTP(base):
        def pre_process_command(self, line, cmd, arg):
            if cmd in ("LIST", "MLSD") and Faults.ignore_listing_path:
                arg = ""
            return super().pre_process_command(line, cmd, arg)

        def process_command(self, cmd, *args, **kwargs):
            if cmd in Faults.stall:
                return
            if cmd in Faults.garbage:
                self.push("this is not an FTP reply\r\n")
                return
            if cmd in Faults.refuse:
                self.respond("550 Refused by test server.")
                return
            if cmd in ("STOR", "APPE") and args and str(args[0]).endswith(".refuse"):
                self.respond("550 Refused by test server.")
                return
            if cmd == "SYST" and Faults.syst:
                self.respond("215 " + Faults.syst)
                return
            if cmd in ("LIST", "MLSD") and Faults.listing is not None:
                return self._serve_listing()
            return super().process_command(cmd, *args, **kwargs)

        def _serve_listing(self):
            self.push_dtp_data(Faults.listing, cmd="LIST")

    return FaultyFTP


def exit_with_parent(cleanup):
    """A test that crashes never stops its server: leave when the parent goes."""
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        cleanup()
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    args = parse_args()
    Faults.refuse = command_set(args.refuse)
    Faults.stall = command_set(args.stall)
    Faults.garbage = command_set(args.garbage)
    Faults.drop_after = args.drop_after
    Faults.syst = args.syst
    Faults.ignore_listing_path = args.ignore_listing_path
    if args.listing_file:
        with open(args.listing_file, "rb") as f:
            Faults.listing = f.read()
    Faults.drop_left = args.drop_times if args.drop_times > 0 else -1

    root = os.path.abspath(args.root)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elradfmwMT")
    if args.anonymous:
        authorizer.add_anonymous(root, perm="elradfmwMT")

    temp = None
    if args.tls == "explicit":
        if TLS_FTPHandler is None:
            sys.exit("python3-openssl is required for --tls")
        cert, key = args.cert, args.key
        if not cert:
            temp = tempfile.mkdtemp(prefix="ftpcert-")
            cert, key = make_certificate(temp)
        handler = control_handler(TLS_FTPHandler)
        handler.dtp_handler = data_handler(TLS_DTPHandler)
        handler.certfile = cert
        handler.keyfile = key or cert
        handler.tls_control_required = args.tls_required
        handler.tls_data_required = args.tls_required
    elif args.throttle > 0:
        handler = control_handler(FTPHandler)
        class Throttled(ThrottledDTPHandler):
            read_limit = args.throttle
            write_limit = args.throttle

            def __init__(self, sock, cmd_channel):
                # A slow link holds little in flight: a receive buffer the
                # kernel grows to megabytes while this server holds back its
                # reads would take in a whole upload at once. "auto" keeps
                # that growth, as a server on a fast link has it.
                if args.receive_buffer != "auto":
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(args.receive_buffer))
                super().__init__(sock, cmd_channel)
                self._paced_since = None
                self._paced_bytes = 0

            def _throttle_bandwidth(self, len_chunk, max_speed):
                if not args.even:
                    return super()._throttle_bandwidth(len_chunk, max_speed)
                # Paused for as long as the bytes moved so far are ahead of
                # the rate since the first of them.
                now = time.monotonic()
                if self._paced_since is None:
                    self._paced_since = now
                self._paced_bytes += len_chunk
                ahead = self._paced_bytes / max_speed - (now - self._paced_since)
                if ahead <= 0:
                    return
                event = self.ioloop.READ if self.receive else self.ioloop.WRITE
                self.del_channel()
                self._cancel_throttler()
                self._throttler = self.ioloop.call_later(
                    ahead, lambda: self.add_channel(events=event), _errback=self.handle_error)

        throttled = Throttled
        handler.dtp_handler = data_handler(throttled)
    else:
        handler = control_handler(FTPHandler)
        handler.dtp_handler = data_handler(DTPHandler)

    handler.proto_cmds = dict(handler.proto_cmds)
    disabled = command_set(args.disable)
    if args.mlsd == "off":
        disabled |= {"MLSD", "MLST"}
    for cmd in disabled:
        handler.proto_cmds.pop(cmd, None)
    handler.authorizer = authorizer
    handler.timeout = args.idle_timeout
    handler.banner = "Tidewell test server ready."
    handler.permit_foreign_addresses = False
    if args.masquerade:
        handler.masquerade_address = args.masquerade
    handler.passive_ports = None

    exit_with_parent(lambda: temp and shutil.rmtree(temp, ignore_errors=True))
    server = FTPServer((args.host, args.port), handler)
    port = server.socket.getsockname()[1]
    print("PORT %d" % port, flush=True)
    try:
        server.serve_forever()
    finally:
        if temp:
            shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
