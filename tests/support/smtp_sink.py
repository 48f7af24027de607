"""A local SMTP sink for tests: accepts mail on 127.0.0.1:PORT and writes
each message, exactly as received, to DIR/NNNN.eml, with the envelope in
DIR/NNNN.env (sender, then one recipient a line). With a USER and PASS it
offers AUTH on the plain connection and refuses other credentials.

usage: smtp_sink.py PORT DIR [USER PASS]
Prints "ready" once it listens. Ends on SIGTERM."""
import asyncio
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        with open(base + ".tmp", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write(r + "\n")
        # The .eml appears last and whole, so a reader never sees half.
        os.rename(base + ".tmp", base + ".eml")
        return "250 OK"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    user = sys.argv[3].encode() if len(sys.argv) > 4 else None
    password = sys.argv[4].encode() if len(sys.argv) > 4 else None
    handler = Sink(folder)

    def authenticator(server, session, envelope, mechanism, data):
        ok = (isinstance(data, LoginPassword) and data.login == user and
              data.password == password)
        # Not "handled": aiosmtpd then answers 535 itself.
        return AuthResult(success=ok, handled=False)

    def factory():
        if user is None:
            return SMTP(handler, hostname="sink.test")
        return SMTP(handler, hostname="sink.test", auth_require_tls=False,
                    authenticator=authenticator)

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", port))
    print("ready", flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()


if __name__ == "__main__":
    main()
