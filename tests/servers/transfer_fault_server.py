#!/usr/bin/python3
"""ftp_server.py with two more faults, for the transfer worker's tests.

Takes every option of ftp_server.py, and:
  --refuse-first CMD=K[,CMD=K]
                        answer the first K of these commands with
                        "550 Refused by test server." (a transient refusal:
                        the next one goes through)
  --refuse-store-of TEXT
                        answer STOR/APPE of every path containing TEXT with
                        "552 Insufficient storage space." (a full disk for those files)
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftp_server  # noqa: E402


refuse_first = {}
for part in (ftp_server.take_option("--refuse-first") or "").split(","):
    if "=" in part:
        cmd, count = part.split("=", 1)
        refuse_first[cmd.strip().upper()] = int(count)
refuse_store_of = ftp_server.take_option("--refuse-store-of")

plain_control_handler = ftp_server.control_handler


def control_handler(base):
    class TransferFaults(plain_control_handler(base)):
        def process_command(self, cmd, *args, **kwargs):
            if refuse_first.get(cmd, 0) > 0:
                refuse_first[cmd] -= 1
                self.respond("550 Refused by test server.")
                return
            if refuse_store_of and cmd in ("STOR", "APPE") and args and refuse_store_of in str(args[0]):
                self.respond("552 Insufficient storage space.")
                return
            return super().process_command(cmd, *args, **kwargs)

    return TransferFaults


ftp_server.control_handler = control_handler

if __name__ == "__main__":
    ftp_server.main()
