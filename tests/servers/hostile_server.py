#!/usr/bin/python3
"""A small FTP server that misbehaves where pyftpdlib cannot, for tests of how
the client holds up. Plain FTP, passive data connections (EPSV and PASV) on
loopback, MLSD listings, one thread per session. Every path exists: CWD into
anything succeeds, SIZE and MDTM answer for any name.

Prints "PORT <n>" on standard output once it accepts connections, then serves
until it is killed or its parent goes.

Usage:
  hostile_server.py --mode MODE [--size N] [--delay SECONDS] [--loop-name NAME]

Modes:
  dribble-greeting  sends its greeting one byte every --delay seconds
  dribble-reply     sends the FEAT reply (several lines) one byte every --delay seconds
  dribble-listing   sends the MLSD data one byte every --delay seconds
  dribble-data      sends the RETR data one byte every --delay seconds
  endless-data      SIZE answers --size, RETR sends bytes without end
  empty-then-550    RETR answers 150, closes the data connection without a byte,
                    then answers 550
  self-loop         every folder lists one folder, named --loop-name (default "loop"),
                    so the tree never ends
"""

import argparse
import os
import socket
import threading
import time

LISTING = b"type=file;size=3;modify=20240101120000; a.txt\r\n"
FEAT = b"211-Features:\r\n MLST type*;size*;modify*;\r\n MLSD\r\n SIZE\r\n MDTM\r\n" \
       b" EPSV\r\n UTF8\r\n211 End\r\n"


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--mode", required=True)
    p.add_argument("--size", type=int, default=1000)
    p.add_argument("--delay", type=float, default=0.5)
    p.add_argument("--loop-name", default="loop")
    return p.parse_args()


class Session:
    def __init__(self, conn, args):
        self.conn = conn
        self.args = args
        self.mode = args.mode
        self.listener = None
        self.cwd = "/"

    def send(self, data):
        self.conn.sendall(data)

    def dribble(self, sock, data):
        for i in range(len(data)):
            sock.sendall(data[i:i + 1])
            time.sleep(self.args.delay)

    def reply(self, text):
        self.send(text.encode() + b"\r\n")

    def open_passive(self):
        if self.listener:
            self.listener.close()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        return self.listener.getsockname()[1]

    def accept_data(self):
        self.listener.settimeout(10)
        data, _ = self.listener.accept()
        self.listener.close()
        self.listener = None
        return data

    def serve(self):
        greeting = b"220 Hostile test server ready, in no hurry at all.\r\n"
        if self.mode == "dribble-greeting":
            self.dribble(self.conn, greeting)
        else:
            self.send(greeting)
        buffer = b""
        while True:
            chunk = self.conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                text = line.decode("utf-8", "replace")
                verb, _, argument = text.partition(" ")
                if not self.command(verb.upper(), argument):
                    return

    def command(self, verb, argument):
        if verb == "USER":
            self.reply("331 Password please.")
        elif verb == "PASS":
            self.reply("230 Logged in.")
        elif verb == "FEAT":
            if self.mode == "dribble-reply":
                self.dribble(self.conn, FEAT)
            else:
                self.send(FEAT)
        elif verb == "PWD":
            self.reply('257 "%s" is the current folder.' % self.cwd)
        elif verb == "CWD":
            self.cwd = argument
            self.reply("250 OK.")
        elif verb in ("TYPE", "OPTS", "NOOP"):
            self.reply("200 OK.")
        elif verb == "SYST":
            self.reply("215 UNIX Type: L8")
        elif verb == "EPSV":
            self.reply("229 Entering Extended Passive Mode (|||%d|)" % self.open_passive())
        elif verb == "PASV":
            port = self.open_passive()
            self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port // 256, port % 256))
        elif verb == "SIZE":
            self.reply("213 %d" % self.args.size)
        elif verb == "MDTM":
            self.reply("213 20240101120000")
        elif verb == "MLSD":
            self.listing()
        elif verb == "RETR":
            self.retrieve()
        elif verb == "QUIT":
            self.reply("221 Bye.")
            return False
        else:
            self.reply("502 Not implemented here.")
        return True

    def listing(self):
        if not self.listener:
            self.reply("425 Use EPSV first.")
            return
        self.reply("150 Here it comes.")
        data = self.accept_data()
        body = LISTING
        if self.mode == "self-loop":
            body = b"type=dir;modify=20240101120000; " + self.args.loop_name.encode() + b"\r\n"
        if self.mode == "dribble-listing":
            self.dribble(data, body)
        else:
            data.sendall(body)
        data.close()
        self.reply("226 Done.")

    def retrieve(self):
        if not self.listener:
            self.reply("425 Use EPSV first.")
            return
        self.reply("150 Here it comes.")
        data = self.accept_data()
        try:
            if self.mode == "empty-then-550":
                data.close()
                self.reply("550 The file went away.")
                return
            if self.mode == "endless-data":
                block = b"x" * 65536
                while True:
                    data.sendall(block)
            body = os.urandom(self.args.size)
            if self.mode == "dribble-data":
                self.dribble(data, body)
            else:
                data.sendall(body)
            data.close()
            self.reply("226 Done.")
        except OSError:
            # The client gave up on the data connection.
            data.close()
            self.reply("426 Transfer aborted.")


def handle(conn, args):
    try:
        Session(conn, args).serve()
    except OSError:
        pass
    finally:
        conn.close()


def exit_with_parent():
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()


def main():
    args = parse_args()
    exit_with_parent()
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    print("PORT %d" % server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    main()
