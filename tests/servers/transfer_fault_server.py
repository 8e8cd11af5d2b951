#!/usr/bin/python3
"""ftp_server.py with more faults, for the transfer worker's tests.

Takes every option of ftp_server.py, and:
  --refuse-first CMD=K[,CMD=K]
                        answer the first K of these commands with
                        "550 Refused by test server." (a transient refusal:
                        the next one goes through)
  --refuse-store-of TEXT
                        answer STOR/APPE of every path containing TEXT with
                        "552 Insufficient storage space." (a full disk for those files)
  --short-store-of TEXT
                        STOR/APPE of every path containing TEXT is answered
                        "226" but the file keeps only the first half of what it
                        holds then (a server that acknowledges a short file)
  --die-after N         the whole server process ends (as if killed) once a
                        RETR/STOR moved N bytes; what a STOR received so far
                        stays in its file, as a crashed server leaves it
  --stall-after N       the data connection of the first RETR/STOR stops moving
                        after N bytes and stays open (a program killed meanwhile
                        leaves a partial file), and "STALLED" is printed;
                        later transfers run normally
  --refuse-listing-of TEXT
                        answer MLSD, LIST and CWD of every path containing TEXT with
                        "550 Refused by test server." (a folder that cannot be listed)
  --stall-listing-of TEXT
                        MLSD and LIST of every path containing TEXT get no reply
                        at all (a listing that stalls), and "STALLED LISTING" is
                        printed
  --discard-store-of TEXT
                        answer STOR/APPE of every path containing TEXT with 226 as
                        usual, but keep nothing of it (a server that loses uploads)
  --outage-at-transfer MS
                        the first RETR/STOR/APPE closes its session without a
                        reply and starts an outage of MS milliseconds, in which
                        every new session is answered "421 Too many connections."
                        and closed, and every RETR/STOR/APPE closes its session (a
                        server out of passive ports, or restarting); "OUTAGE" is
                        printed when it starts, "REFUSED <n>" at each refused session
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftp_server  # noqa: E402


refuse_first = {}
for part in (ftp_server.take_option("--refuse-first") or "").split(","):
    if "=" in part:
        cmd, count = part.split("=", 1)
        refuse_first[cmd.strip().upper()] = int(count)
refuse_store_of = ftp_server.take_option("--refuse-store-of")
short_store_of = ftp_server.take_option("--short-store-of")
die_after = int(ftp_server.take_option("--die-after") or -1)
stall_after = int(ftp_server.take_option("--stall-after") or -1)
stalls_left = [1]
discard_store_of = ftp_server.take_option("--discard-store-of")
refuse_listing_of = ftp_server.take_option("--refuse-listing-of")
stall_listing_of = ftp_server.take_option("--stall-listing-of")
outage_ms = int(ftp_server.take_option("--outage-at-transfer") or -1)
outage_since = []
refused_sessions = [0]


def in_outage():
    return bool(outage_since) and time.monotonic() < outage_since[0] + outage_ms / 1000.0

plain_control_handler = ftp_server.control_handler
plain_data_handler = ftp_server.data_handler


def data_handler(base):
    class DyingDTP(plain_data_handler(base)):
        stalled = False

        def _moved(self):
            return self.tot_bytes_sent + self.tot_bytes_received

        def _check(self):
            if die_after >= 0 and self._moved() >= die_after:
                if self.file_obj is not None and not self.file_obj.closed and self.receive:
                    self.file_obj.flush()
                    os.fsync(self.file_obj.fileno())
                sys.stdout.flush()
                os._exit(3)
            if not self.stalled and stall_after >= 0 and stalls_left[0] > 0 and self._moved() >= stall_after:
                stalls_left[0] -= 1
                self.stalled = True
                if self.file_obj is not None and not self.file_obj.closed and self.receive:
                    self.file_obj.flush()
                # What a test waits for before it kills the client.
                print("STALLED after %d bytes" % self._moved(), flush=True)

        def _stall(self):
            # No events for this connection any more: it stays open, silent.
            self.modify_ioloop_events(0)

        def send(self, data):
            if self.stalled:
                self._stall()
                return 0
            if stall_after >= 0 and stalls_left[0] > 0:
                data = bytes(data)[:max(1, stall_after - self._moved())]
            sent = super().send(data)
            self._check()
            return sent

        def handle_read(self):
            if self.stalled:
                self._stall()
                return
            super().handle_read()
            self._check()

        handle_read_event = handle_read

        def use_sendfile(self):
            return False

    return DyingDTP


def control_handler(base):
    class TransferFaults(plain_control_handler(base)):
        def handle(self):
            if in_outage():
                refused_sessions[0] += 1
                print("REFUSED %d" % refused_sessions[0], flush=True)
                self.respond("421 Too many connections.")
                self.close_when_done()
                return
            super().handle()

        def process_command(self, cmd, *args, **kwargs):
            if outage_ms >= 0 and cmd in ("RETR", "STOR", "APPE") and (not outage_since or in_outage()):
                if not outage_since:
                    outage_since.append(time.monotonic())
                    print("OUTAGE", flush=True)
                self.close()
                return
            if refuse_first.get(cmd, 0) > 0:
                refuse_first[cmd] -= 1
                self.respond("550 Refused by test server.")
                return
            if refuse_listing_of and cmd in ("MLSD", "LIST", "CWD") and args and refuse_listing_of in str(args[0]):
                self.respond("550 Refused by test server.")
                return
            if stall_listing_of and cmd in ("MLSD", "LIST") and args and stall_listing_of in str(args[0]):
                print("STALLED LISTING", flush=True)
                return
            if refuse_store_of and cmd in ("STOR", "APPE") and args and refuse_store_of in str(args[0]):
                self.respond("552 Insufficient storage space.")
                return
            return super().process_command(cmd, *args, **kwargs)

        def on_file_received(self, file):
            # Runs after the 226 is queued and before the next command is read.
            if short_store_of and short_store_of in file:
                os.truncate(file, os.path.getsize(file) // 2)
            if discard_store_of and discard_store_of in file:
                os.remove(file)
            return super().on_file_received(file)

    return TransferFaults


ftp_server.control_handler = control_handler
ftp_server.data_handler = data_handler

if __name__ == "__main__":
    ftp_server.main()
