"""An SMTP server on loopback: smtp_server.py none|starttls|ssl FOLDER [MECHANISM].

Prints its port, takes server.pem from FOLDER, and leaves there the mail as it came and what it
understood of it: the decoded header fields and, for each part, its type, file name and content.
It offers the login MECHANISM alone (PLAIN, LOGIN or CRAM-MD5), or else PLAIN and LOGIN, and takes
the password from FOLDER/password where there is one. An AUTH line may be as long as RFC 4954 allows.
"""

import asyncio
import email
import hmac
import email.policy
import logging
import pathlib
import ssl
import sys
import warnings

from aiosmtpd.smtp import MISSING, SMTP, AuthResult

method, folder = sys.argv[1], pathlib.Path(sys.argv[2])
mechanisms = {"PLAIN", "LOGIN", "CRAM-MD5"}
offered = {sys.argv[3]} if len(sys.argv) > 3 else {"PLAIN", "LOGIN"}
USER = b"ann@example.org"
PASSWORD = (folder / "password").read_bytes() if (folder / "password").exists() else b"hunter2-secret"


def authenticate(server, session, envelope, mechanism, login):
    (folder / "login").touch()
    return AuthResult(success=tuple(login) == (USER, PASSWORD), handled=False)


def note_server_name(connection, name, context):
    (folder / "server-name").write_text(name or "")


class Recorder:
    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<1896.697170952@mail.example.org>"
        answer = await server.challenge_auth(challenge)
        if answer is MISSING:
            return AuthResult(success=False, handled=False)
        (folder / "login").touch()
        expected = USER + b" " + hmac.new(PASSWORD, challenge, "md5").hexdigest().encode()
        return AuthResult(success=answer == expected, handled=False)

    async def handle_DATA(self, server, session, envelope):
        (folder / "message").write_bytes(envelope.original_content)
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        lines = [f"envelope {envelope.mail_from} > {' '.join(envelope.rcpt_tos)}"]
        lines += [f"{name}: {value}" for name, value in message.items() if name not in ("Date", "Content-Type")]
        for index, part in enumerate(message.walk()):
            lines.append(f"{part.get_content_type()} {part.get_filename() or ''}".strip())
            if not part.is_multipart():
                (folder / f"part{index}").write_bytes(part.get_payload(decode=True))
        (folder / "summary").write_text("\n".join(lines) + "\n")
        return "250 OK"


async def main():
    logging.disable()
    warnings.simplefilter("ignore")
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if method != "none":
        tls.load_cert_chain(folder / "server.pem")
        tls.sni_callback = note_server_name

    class LongLogins(SMTP):
        line_length_limit = 1 << 16

        def __init__(self, *arguments, **options):
            super().__init__(*arguments, **options)
            self.command_size_limits["AUTH"] = 12288

    def make_session():
        return LongLogins(Recorder(), hostname="localhost", tls_context=tls if method == "starttls" else None,
                    authenticator=authenticate, auth_require_tls=method == "starttls",
                    auth_exclude_mechanism=mechanisms - offered)

    server = await asyncio.get_running_loop().create_server(
        make_session, "127.0.0.1", 0, ssl=tls if method == "ssl" else None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
