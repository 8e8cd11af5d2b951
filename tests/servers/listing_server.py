#!/usr/bin/python3
"""ftp_server.py that answers LIST with canned text per folder, for the scan tests
of servers that list in other shapes (Windows-based Unix look-alikes, OpenVMS,
AS/400, OS/2).

Takes every option of ftp_server.py (start it with --mlsd off, so that clients
list with LIST), and:
  --listing-name NAME   a folder holding a file NAME (default ".listing") answers
                        LIST with that file's bytes, as they stand; other folders
                        are listed as usual

The folders themselves are real folders below --root, so that CWD into a listed
folder works as on any server: a test makes "DATA/" beside the ".listing" that
names it "DATA.DIR;1".
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ftp_server  # noqa: E402

listing_name = ftp_server.take_option("--listing-name") or ".listing"

plain_control_handler = ftp_server.control_handler


def control_handler(base):
    class CannedListings(plain_control_handler(base)):
        def process_command(self, cmd, *args, **kwargs):
            # pyftpdlib hands LIST the real path of the folder (the current one
            # when the client named none).
            if cmd == "LIST" and args and os.path.isdir(args[0]):
                canned = os.path.join(args[0], listing_name)
                if os.path.isfile(canned):
                    with open(canned, "rb") as f:
                        self.push_dtp_data(f.read(), cmd="LIST")
                    return
            return super().process_command(cmd, *args, **kwargs)

    return CannedListings


ftp_server.control_handler = control_handler

if __name__ == "__main__":
    ftp_server.main()
