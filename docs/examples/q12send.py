#!/usr/bin/env python3
"""Sends requests to a Q12 server and prints its replies.

    q12send.py [--host HOST] [--port PORT] [REQUEST...]

Each REQUEST (or, without any, each line of the standard input) is one JSON
request, sent as one frame: its byte count as a signed 32-bit little-endian
number, then its UTF-8 bytes. Each reply is printed on a line of its own
("(empty)" for the empty reply), followed by the text of each of its fields
that holds Base64 of UTF-8 text, one "    KEY = TEXT" line each (a text of
several lines below its key). The default server is 127.0.0.1:30001, the
one scripts/run starts.
"""
import argparse
import base64
import binascii
import json
import socket
import struct
import sys


def receive(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise EOFError("the server closed the connection")
        data += chunk
    return data


def send(s, request):
    payload = request.encode("utf-8")
    s.sendall(struct.pack("<i", len(payload)) + payload)
    (n,) = struct.unpack("<i", receive(s, 4))
    return receive(s, n).decode("utf-8") if n > 0 else ""


def texts(reply):
    """The (key, text) pairs of the reply's fields that hold Base64 text."""
    try:
        obj = json.loads(reply)
    except ValueError:
        return []
    out = []

    def walk(o):
        for key, value in o.items():
            if isinstance(value, dict):
                walk(value)
            elif isinstance(value, str) and key not in ("Code", "flExpertProcessed") and not value.isdigit():
                try:
                    out.append((key, base64.b64decode(value, validate=True).decode("utf-8")))
                except (binascii.Error, UnicodeDecodeError):
                    pass

    walk(obj)
    return out


def main():
    parser = argparse.ArgumentParser(description="Sends requests to a Q12 server and prints its replies.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=30001)
    parser.add_argument("request", nargs="*")
    args = parser.parse_args()
    requests = args.request or [line for line in sys.stdin.read().splitlines() if line.strip()]
    with socket.create_connection((args.host, args.port), timeout=600) as s:
        for request in requests:
            reply = send(s, request)
            print(reply if reply else "(empty)")
            for key, text in texts(reply):
                if "\n" in text.strip("\r\n"):
                    print("    %s =" % key)
                    for line in text.replace("\r\n", "\n").rstrip("\n").split("\n"):
                        print("      " + line)
                else:
                    print("    %s = %s" % (key, text.rstrip("\r\n")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
