#!/usr/bin/python3
"""Loopback vsftpd for tests: LIST only (no MLSD), plain, explicit or implicit TLS.

Writes a vsftpd configuration into a temporary folder, starts vsftpd in the
foreground on a free port and prints "PORT <n>" once it accepts connections.
The program is the one scripts/deps --test unpacks from Debian's package into
.cache/vsftpd/ of the source tree, never an installed vsftpd: the package is
not installed, as it runs a server for the whole machine on port 21.
Stops vsftpd when it is terminated itself. Must run as root (vsftpd insists);
it runs as the launching user without chroot, so the session's folder is the
real path of --root and the PWD reply gives that path.

Usage:
  vsftpd_server.py --root DIR [--tls none|explicit|implicit] [--port N]
                   [--cert FILE --key FILE] [--no-reuse]

  --root DIR   folder served; anonymous log-in ("anonymous", any password) lands
               in it with write, mkdir, rename and delete allowed
  --tls        none (default), explicit (AUTH TLS; TLS optional for the client)
               or implicit (TLS from the first byte)
  --cert/--key certificate and key; default: a fresh self-signed pair for
               CN=localhost / IP 127.0.0.1 (made with the openssl command)
  --no-reuse   do not require TLS session reuse on data connections
               (the default requires it, as many real vsftpd set-ups do)
"""

import argparse
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
VSFTPD = os.path.join(SOURCE, ".cache", "vsftpd", "vsftpd")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1",
                    "-keyout", key, "-out", cert],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--root", required=True)
    p.add_argument("--tls", choices=["none", "explicit", "implicit"], default="none")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--no-reuse", action="store_true")
    args = p.parse_args()

    if not os.access(VSFTPD, os.X_OK):
        sys.exit("vsftpd is not unpacked into %s: run scripts/deps --test" % os.path.dirname(VSFTPD))
    sys.stderr.write("vsftpd: %s\n" % VSFTPD)

    work = tempfile.mkdtemp(prefix="vsftpd-")
    empty = os.path.join(work, "empty")
    os.mkdir(empty, 0o755)
    root = os.path.abspath(args.root)

    lines = [
        "listen=YES",
        "listen_ipv6=NO",
        "listen_address=127.0.0.1",
        "background=NO",
        "run_as_launching_user=YES",
        "anonymous_enable=YES",
        "local_enable=NO",
        "anon_root=" + root,
        # vsftpd looks the anonymous account up even when it runs as the launching
        # user; "ftp" exists only where Debian's package made it, so name ourselves.
        "ftp_username=" + pwd.getpwuid(os.getuid()).pw_name,
        "no_anon_password=YES",
        "write_enable=YES",
        "anon_upload_enable=YES",
        "anon_mkdir_write_enable=YES",
        "anon_other_write_enable=YES",
        "anon_umask=022",
        "anon_world_readable_only=NO",
        "secure_chroot_dir=" + empty,
        "seccomp_sandbox=NO",
        "force_dot_files=YES",
        "mdtm_write=YES",
        "use_localtime=NO",
        "xferlog_enable=NO",
        "pasv_enable=YES",
        "port_enable=YES",
        "connect_from_port_20=NO",
        "idle_session_timeout=600",
        "data_connection_timeout=120",
    ]
    if args.tls != "none":
        cert, key = args.cert, args.key
        if not cert:
            cert, key = make_certificate(work)
        lines += [
            "ssl_enable=YES",
            "rsa_cert_file=" + cert,
            "rsa_private_key_file=" + (key or cert),
            "allow_anon_ssl=YES",
            "force_anon_logins_ssl=NO",
            "force_anon_data_ssl=NO",
            "ssl_tlsv1=YES",
            "require_ssl_reuse=" + ("NO" if args.no_reuse else "YES"),
            "implicit_ssl=" + ("YES" if args.tls == "implicit" else "NO"),
        ]

    proc = None

    def stop(*_):
        # Runs as a signal handler too, possibly inside proc.wait(): no waiting here.
        if proc is not None:
            try:
                proc.kill()
            except OSError:
                pass
        shutil.rmtree(work, ignore_errors=True)
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    # A test that crashes never stops its server: leave when the parent goes.
    parent = os.getppid()

    def watch():
        while os.getppid() == parent:
            time.sleep(0.5)
        stop()

    threading.Thread(target=watch, daemon=True).start()

    # A port picked here can be taken by someone else before vsftpd binds it: retry.
    for attempt in range(20):
        port = args.port or free_port()
        conf = os.path.join(work, "vsftpd.conf")
        with open(conf, "w") as f:
            f.write("\n".join(lines + ["listen_port=%d" % port]) + "\n")
        os.chmod(conf, 0o600)
        proc = subprocess.Popen([VSFTPD, conf], stdin=subprocess.DEVNULL)
        deadline = time.time() + 5
        ready = False
        while time.time() < deadline and proc.poll() is None:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=0.5) as s:
                    ready = True
                    if args.tls != "implicit":
                        s.recv(100)  # the greeting: vsftpd really serves this port
                break
            except OSError:
                time.sleep(0.05)
        if ready:
            # The greeting may have come from another server that took the port first,
            # in which case ours has just failed to bind and exits.
            time.sleep(0.1)
        if ready and proc.poll() is None:
            print("PORT %d" % port, flush=True)
            proc.wait()
            stop()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        if args.port:
            break
    sys.stderr.write("vsftpd did not start\n")
    shutil.rmtree(work, ignore_errors=True)
    sys.exit(1)


if __name__ == "__main__":
    main()
