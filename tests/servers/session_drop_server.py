#!/usr/bin/python3
"""ftp_server.py with one more fault, for the scan's tests.

Takes every option of ftp_server.py, and:
  --drop-session-at TEXT
                        close the control connection, without a reply, at the
                        first CWD into a path that contains TEXT, or listing of
                        one (a server whose session process ended); later
                        sessions are served
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftp_server  # noqa: E402


drop_at = ftp_server.take_option("--drop-session-at")
dropped = []

plain_control_handler = ftp_server.control_handler


def control_handler(base):
    class SessionDrop(plain_control_handler(base)):
        def process_command(self, cmd, *args, **kwargs):
            if drop_at and not dropped and cmd in ("CWD", "MLSD", "LIST") and args and drop_at in str(args[0]):
                dropped.append(args[0])
                self.close()
                return
            return super().process_command(cmd, *args, **kwargs)

    return SessionDrop


ftp_server.control_handler = control_handler

if __name__ == "__main__":
    ftp_server.main()
