#!/usr/bin/env python3
"""A WebSocket server of its own (RFC 6455, raw sockets), to try the order socket against.

Listens on 127.0.0.1 (TLS with --cert/--key), prints "port N", and plays the scenario that
the upgrade's path names (/ws/<scenario>, or /ws/shop/<scenario>/<code>/ as the order
socket's address has it). After each connection it prints one line:
"<scenario> <event> <event> ..." with what the client did, e.g. "masked close=1002".
It ends when its standard input ends.
"""
import argparse
import base64
import hashlib
import os
import socket
import ssl
import struct
import sys
import threading

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"
ORDER = b'{"token":"tok-peer-0001","status":"ORDER","type":"DELIVERY","order_type":"DELIVERY"}'


def frame(opcode, payload=b"", fin=True, mask=False, rsv=0):
    head = bytes([(0x80 if fin else 0) | rsv | opcode])
    n = len(payload)
    m = 0x80 if mask else 0
    if n < 126:
        head += bytes([m | n])
    elif n < 65536:
        head += bytes([m | 126]) + struct.pack(">H", n)
    else:
        head += bytes([m | 127]) + struct.pack(">Q", n)
    if mask:
        key = os.urandom(4)
        head += key
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
    return head + payload


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = b""

    def read(self, n):
        while len(self.buf) < n:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError
            self.buf += data
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def head(self):
        while b"\r\n\r\n" not in self.buf:
            data = self.sock.recv(65536)
            if not data:
                raise EOFError
            self.buf += data
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        return head.decode("latin-1").split("\r\n")

    def next_frame(self):
        b0, b1 = self.read(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self.read(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self.read(8))[0]
        key = self.read(4) if b1 & 0x80 else None
        payload = self.read(n)
        if key:
            payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        return b0 & 0x0F, payload, bool(b1 & 0x80)

    def send(self, data):
        self.sock.sendall(data)


def close_code(payload):
    return struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 1005


def until_close(conn, events, reply=True):
    """Reads the client's frames to its close; answers pings; replies to the close."""
    while True:
        op, payload, masked = conn.next_frame()
        if not masked:
            events.append("unmasked-client-frame")
        if op == 0x9:
            events.append("ping=" + payload.decode())
            conn.send(frame(0xA, payload))
        elif op == 0xA:
            events.append("pong=" + payload.decode())
        elif op == 0x8:
            events.append("close=%d" % close_code(payload))
            if reply:
                conn.send(frame(0x8, payload[:2]))
            return
        else:
            events.append("data=%d" % len(payload))


def play(scenario, conn, events):
    if scenario == "masked":
        conn.send(frame(0x1, ORDER, mask=True))
        until_close(conn, events)
    elif scenario == "big":
        conn.send(frame(0x1, b"x" * (2 * 1024 * 1024)))
        until_close(conn, events)
    elif scenario == "bigfragments":
        chunk = b"y" * (64 * 1024)
        for i in range(32):
            conn.send(frame(0x1 if i == 0 else 0x0, chunk, fin=i == 31))
        until_close(conn, events)
    elif scenario == "fragmented":
        half = len(ORDER) // 2
        conn.send(frame(0x1, ORDER[:half], fin=False))
        conn.send(frame(0x9, b"between"))
        conn.send(frame(0x0, ORDER[half:]))
        conn.send(frame(0x1, ORDER))
        until_close(conn, events)
    elif scenario == "pings":
        conn.send(frame(0x9, b"from-server"))
        until_close(conn, events)
    elif scenario in ("close1000", "close1001"):
        conn.send(frame(0x1, ORDER))
        code = int(scenario[5:])
        conn.send(frame(0x8, struct.pack(">H", code) + b"bye"))
        until_close(conn, events, reply=False)
    elif scenario == "utf8":
        conn.send(frame(0x1, b'{"token":"\xc3\x28"}'))
        until_close(conn, events)
    elif scenario == "reserved":
        conn.send(frame(0x3, b"odd"))
        until_close(conn, events)
    elif scenario == "goodthenmasked":
        conn.send(frame(0x1, ORDER) + frame(0x1, b'{"token":"masked"}', mask=True))
        until_close(conn, events)


def serve(sock, ctx):
    scenario = "?"
    events = []
    try:
        if ctx:
            sock = ctx.wrap_socket(sock, server_side=True)
        conn = Conn(sock)
        lines = conn.head()
        # /ws/<scenario>, or the order socket's /ws/shop/<scenario>/<code>/
        parts = [p for p in lines[0].split(" ")[1].split("/") if p]
        scenario = parts[2] if len(parts) > 2 and parts[1] == "shop" else parts[-1]
        headers = {k.strip().lower(): v.strip() for k, v in
                   (line.split(":", 1) for line in lines[1:] if ":" in line)}
        accept = base64.b64encode(hashlib.sha1(
            headers["sec-websocket-key"].encode() + GUID).digest()).decode()
        conn.send(("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % accept).encode())
        play(scenario, conn, events)
    except (EOFError, OSError, ssl.SSLError) as e:
        events.append("eof" if isinstance(e, EOFError) else "error=" + type(e).__name__)
    finally:
        try:
            sock.close()
        except OSError:
            pass
    print(" ".join([scenario] + events), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    ctx = None
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("port %d" % listener.getsockname()[1], flush=True)

    def accept_loop():
        while True:
            sock, _ = listener.accept()
            threading.Thread(target=serve, args=(sock, ctx), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
