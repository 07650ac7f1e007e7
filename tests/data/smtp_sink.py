#!/usr/bin/env python3
"""Loopback SMTP server for the mail tests.

Listens on 127.0.0.1 on several ports at once and prints them as one JSON line:
  plain     no TLS; AUTH LOGIN/PLAIN offered in clear
  starttls  STARTTLS required before mail and before AUTH; TLS 1.0 to 1.3 accepted
  implicit  TLS from the first byte (smtps)
  silent    accepts connections and never says a word

Every message accepted is parsed with the email module and written to
OUT/NNN.json before the server answers 250. Every completed AUTH is appended
to OUT/auth.jsonl. Recipients whose local part starts with "rechazo" are
refused with 550; a message to one starting with "corte" makes the server
drop the connection after the data instead of answering.
"""
import argparse
import asyncio
import base64
import email
import email.policy
import json
import os
import ssl
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def tls_version(server):
    obj = server.transport.get_extra_info("ssl_object") if server.transport else None
    return obj.version() if obj else None


def write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, indent=1)
    os.replace(tmp, path)


class Handler:
    def __init__(self, out):
        self.out = out
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("rechazo"):
            return "550 5.1.1 <%s>: Recipient address rejected" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if any(r.lower().startswith("corte") for r in envelope.rcpt_tos):
            server.transport.abort()
            return "250 OK"
        raw = envelope.original_content or envelope.content
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        headers = {}
        for name, value in msg.items():
            headers.setdefault(name.lower(), []).append(str(value))
        texts = []
        attachments = []
        for part in msg.walk():
            if part.is_multipart():
                continue
            if part.get_content_disposition() == "attachment":
                attachments.append({
                    "filename": part.get_filename(),
                    "content_type": part.get_content_type(),
                    "encoding": part.get("Content-Transfer-Encoding", ""),
                    "data": base64.b64encode(part.get_payload(decode=True)).decode("ascii"),
                })
            else:
                texts.append({
                    "content_type": part.get_content_type(),
                    "encoding": part.get("Content-Transfer-Encoding", ""),
                    "text": part.get_content(),
                })
        self.count += 1
        write_json(os.path.join(self.out, "%03d.json" % self.count), {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": tls_version(server),
            "auth": session.auth_data.decode("utf-8") if isinstance(session.auth_data, bytes) else session.auth_data,
            "ascii_only": all(b < 128 for b in raw),
            "content_type": msg.get_content_type(),
            "headers": headers,
            "texts": texts,
            "attachments": attachments,
            "raw": raw.decode("latin-1"),
        })
        return "250 OK queued"


class Authenticator:
    def __init__(self, out, user, password):
        self.out, self.user, self.password = out, user, password

    def __call__(self, server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login == self.user.encode()
              and auth_data.password == self.password.encode())
        with open(os.path.join(self.out, "auth.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps({
                "mechanism": mechanism,
                "login": auth_data.login.decode() if isinstance(auth_data, LoginPassword) else None,
                "tls": tls_version(server),
                "ok": ok,
            }) + "\n")
        return AuthResult(success=ok, handled=False, auth_data=self.user if ok else None)


class Silent(asyncio.Protocol):
    def connection_made(self, transport):
        self.transport = transport


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--user", default="usuario")
    ap.add_argument("--password", default="clave")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    warnings.simplefilter("ignore", DeprecationWarning)
    # Old versions are allowed on purpose: the client pins one version per choice.
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1
    ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    ctx.load_cert_chain(args.cert, args.key)

    handler = Handler(args.out)
    auth = Authenticator(args.out, args.user, args.password)
    loop = asyncio.get_running_loop()

    def smtp(**kw):
        return lambda: SMTP(handler, authenticator=auth, hostname="sink.test", loop=loop, **kw)

    servers = {
        "plain": await loop.create_server(smtp(auth_require_tls=False), "127.0.0.1", 0),
        "starttls": await loop.create_server(
            smtp(tls_context=ctx, require_starttls=True, auth_require_tls=True), "127.0.0.1", 0),
        "implicit": await loop.create_server(smtp(auth_require_tls=False), "127.0.0.1", 0, ssl=ctx),
        "silent": await loop.create_server(Silent, "127.0.0.1", 0),
    }
    ports = {name: s.sockets[0].getsockname()[1] for name, s in servers.items()}
    sys.stdout.write(json.dumps(ports) + "\n")
    sys.stdout.flush()
    # Ends when the test closes stdin or kills the process.
    await loop.run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main())
