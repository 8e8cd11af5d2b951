#!/usr/bin/python3
"""Loopback SMTP server for Tidewell's tests; records every message it accepts.

Run with Debian's interpreter (/usr/bin/python3, which has python3-aiosmtpd and
python3-cryptography). It listens on a free port of --host and prints
"PORT <n>" on standard output once it accepts connections.

    smtp_server.py --dir FOLDER [options]

  --dir FOLDER             where each accepted message is written as
                           message-NNNN.json (written whole, before the server
                           answers the DATA command), see below
  --host ADDRESS           listening address (default 127.0.0.1; ::1 works too)
  --tls-dir FOLDER         TLS material: ca.pem, server.pem, server.key; made
                           there on first use (a test CA and a server certificate
                           for localhost, 127.0.0.1 and ::1 signed by it). Clients
                           trust ca.pem. Needed by --implicit-tls and --starttls.
  --implicit-tls           TLS from the first byte (SMTPS)
  --starttls               offer STARTTLS after EHLO
  --auth-user USER         require AUTH with this user before MAIL
  --auth-password PASSWORD its password (default "secret")
  --auth-mechanism NAME    offer only this mechanism (LOGIN or PLAIN); repeatable;
                           default: both
  --auth-without-tls       offer AUTH on a connection without TLS (by default
                           AUTH is offered only once TLS is on)
  --refuse-recipient TEXT  answer 550 to RCPT for addresses containing TEXT;
                           repeatable

A recorded message, message-NNNN.json (NNNN counts from 0001), holds:
  mail_from, rcpt_tos          the envelope (MAIL FROM and every accepted RCPT TO)
  raw, raw_base64              the DATA as sent (text, and exact bytes)
  subject, from, to, date, message_id, mime_version   header values, decoded
  date_valid                   the Date header parses as an RFC 5322 date
  content_type, charset, transfer_encoding
  body                         the decoded text of the body
  defects                      what Python's e-mail parser found wrong
  tls                          the message came over TLS (implicit or STARTTLS)
  auth_user                    the user that logged in, or null
"""

import argparse
import asyncio
import base64
import datetime
import email.policy
import email.utils
import ipaddress
import json
import os
import ssl
import sys
from email.parser import BytesParser

from aiosmtpd.smtp import SMTP, AuthResult


def make_tls_material(folder):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    ca_path = os.path.join(folder, "ca.pem")
    cert_path = os.path.join(folder, "server.pem")
    key_path = os.path.join(folder, "server.key")
    if all(os.path.exists(p) for p in (ca_path, cert_path, key_path)):
        return ca_path, cert_path, key_path
    os.makedirs(folder, exist_ok=True)
    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=30)

    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Tidewell Test CA")])
    ca_cert = (
        x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
        .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
        .not_valid_before(start).not_valid_after(end)
        .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
        .add_extension(x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True,
                                     content_commitment=False, key_encipherment=False,
                                     data_encipherment=False, key_agreement=False,
                                     encipher_only=False, decipher_only=False), critical=True)
        .add_extension(x509.SubjectKeyIdentifier.from_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256()))

    key = ec.generate_private_key(ec.SECP256R1())
    cert = (
        x509.CertificateBuilder()
        .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
        .issuer_name(ca_name).public_key(key.public_key())
        .serial_number(x509.random_serial_number()).not_valid_before(start).not_valid_after(end)
        .add_extension(x509.SubjectAlternativeName([
            x509.DNSName("localhost"),
            x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
            x509.IPAddress(ipaddress.ip_address("::1"))]), critical=False)
        .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
        .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
        .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()), critical=False)
        .sign(ca_key, hashes.SHA256()))

    def write(path, data, mode):
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.chmod(tmp, mode)
        os.replace(tmp, path)

    write(key_path, key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                      serialization.NoEncryption()), 0o600)
    write(cert_path, cert.public_bytes(serialization.Encoding.PEM), 0o644)
    write(ca_path, ca_cert.public_bytes(serialization.Encoding.PEM), 0o644)
    return ca_path, cert_path, key_path


class Recorder:
    def __init__(self, folder, refused):
        self.folder = folder
        self.refused = refused
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if any(text in address for text in self.refused):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        if isinstance(raw, str):
            raw = raw.encode("utf-8", "surrogateescape")
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "raw": raw.decode("utf-8", "replace"),
            "raw_base64": base64.b64encode(raw).decode("ascii"),
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "auth_user": session.auth_data if session.authenticated else None,
        }
        record.update(parse_message(raw))
        path = os.path.join(self.folder, "message-%04d.json" % self.count)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False, indent=1)
        os.replace(path + ".tmp", path)
        print("MESSAGE %d from %s to %s" % (self.count, envelope.mail_from, envelope.rcpt_tos), flush=True)
        return "250 2.0.0 Message accepted"


def parse_message(raw):
    fields = {}
    try:
        msg = BytesParser(policy=email.policy.default).parsebytes(raw)
    except Exception as error:  # a test reads the error rather than a dead server
        return {"defects": ["unparsable: %s" % error]}
    defects = [type(d).__name__ for d in msg.defects]
    for key, header in (("subject", "Subject"), ("from", "From"), ("to", "To"), ("date", "Date"),
                        ("message_id", "Message-ID"), ("mime_version", "MIME-Version")):
        value = msg[header]
        fields[key] = None if value is None else str(value)
        if value is not None:
            defects += ["%s: %s" % (header, type(d).__name__) for d in getattr(value, "defects", ())]
    try:
        fields["date_valid"] = msg["Date"] is not None and \
            email.utils.parsedate_to_datetime(str(msg["Date"])).tzinfo is not None
    except (TypeError, ValueError):
        fields["date_valid"] = False
    fields["content_type"] = msg.get_content_type()
    fields["charset"] = msg.get_content_charset()
    fields["transfer_encoding"] = msg.get("Content-Transfer-Encoding")
    try:
        fields["body"] = msg.get_content()
    except Exception as error:
        fields["body"] = None
        defects.append("body: %s" % error)
    fields["defects"] = defects
    return fields


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--tls-dir")
    parser.add_argument("--implicit-tls", action="store_true")
    parser.add_argument("--starttls", action="store_true")
    parser.add_argument("--auth-user")
    parser.add_argument("--auth-password", default="secret")
    parser.add_argument("--auth-mechanism", action="append", choices=["LOGIN", "PLAIN"])
    parser.add_argument("--auth-without-tls", action="store_true")
    parser.add_argument("--refuse-recipient", action="append", default=[])
    args = parser.parse_args()

    os.makedirs(args.dir, exist_ok=True)
    tls_context = None
    if args.implicit_tls or args.starttls:
        if not args.tls_dir:
            parser.error("--implicit-tls and --starttls need --tls-dir")
        _, cert_path, key_path = make_tls_material(args.tls_dir)
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(cert_path, key_path)

    def authenticate(server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        ok = login == args.auth_user and password == args.auth_password
        return AuthResult(success=ok, auth_data=login if ok else None, handled=False)

    excluded = []
    if args.auth_mechanism:
        excluded = [m for m in ("LOGIN", "PLAIN") if m not in args.auth_mechanism]

    recorder = Recorder(args.dir, args.refuse_recipient)

    def factory():
        return SMTP(recorder,
                    hostname="tidewell-test",
                    tls_context=tls_context if args.starttls else None,
                    require_starttls=False,
                    auth_required=bool(args.auth_user),
                    auth_require_tls=not args.auth_without_tls,
                    auth_exclude_mechanism=excluded,
                    authenticator=authenticate if args.auth_user else None,
                    decode_data=False)

    async def serve():
        loop = asyncio.get_running_loop()
        server = await loop.create_server(factory, host=args.host, port=0,
                                          ssl=tls_context if args.implicit_tls else None)
        print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
        async with server:
            await server.serve_forever()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
