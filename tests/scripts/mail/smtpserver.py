#!/usr/bin/python3
"""A loopback SMTP server for the mail tests and benchmarks (Debian's python3-aiosmtpd).

Listens on 127.0.0.1 at a port of the system's choosing, writes that port into --port-file once it
accepts, and stores each message it receives as <pid>-<n>.eml in --store (the envelope first, as X-Envelope-*
headers, then the data as it came); --store omitted keeps nothing. --mode: "plain", "starttls" (offers
STARTTLS with --cert and --key) or "tls" (TLS from the first byte).
"""
import argparse
import asyncio
import os
import ssl

from aiosmtpd.smtp import SMTP


class Store:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        if self.directory:
            tls = session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None
            head = "X-Envelope-From: %s\r\nX-Envelope-To: %s\r\nX-Envelope-TLS: %s\r\n" % (
                envelope.mail_from, ",".join(envelope.rcpt_tos), "yes" if tls else "no")
            path = os.path.join(self.directory, "%d-%04d.eml" % (os.getpid(), self.count))
            with open(path + ".part", "wb") as f:
                f.write(head.encode("ascii") + envelope.original_content)
            os.rename(path + ".part", path)
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "tls"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--store")
    parser.add_argument("--port-file", required=True)
    args = parser.parse_args()

    context = None
    if args.mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    handler = Store(args.store)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(handler, hostname="morvane.test", loop=loop,
                    tls_context=context if args.mode == "starttls" else None)

    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", 0, ssl=context if args.mode == "tls" else None))
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".part", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".part", args.port_file)
    loop.run_forever()


if __name__ == "__main__":
    main()
