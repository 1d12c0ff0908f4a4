#!/usr/bin/env python3
"""A stand-in for the `codex` program in tests.

`codex app-server --listen ws://127.0.0.1:0 --ws-auth capability-token --ws-token-file F` serves
the app server's WebSocket JSON-RPC on loopback (token checked as a Bearer header) and prints its
listening line on standard error. Once a client has read the thread it announces the renames a
title follower must handle. FAKE_CODEX_LISTEN_DELAY delays the listening line (seconds);
FAKE_CODEX_UNENDED_LISTEN ends the stream with it, without a line end.

`codex --remote URL --remote-auth-token-env NAME ARGS...` and plain `codex ARGS...` print what
they were given to FAKE_CODEX_LOG (with the file FAKE_CODEX_PEEK when set), wait for a line of
input when FAKE_CODEX_WAIT_LINE is set, and exit with FAKE_CODEX_EXIT (default 0).
"""
import base64
import hashlib
import json
import os
import socket
import struct
import sys
import threading
import time

GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def log(line):
    path = os.environ.get("FAKE_CODEX_LOG")
    if path:
        with open(path, "a", errors="surrogateescape") as f:
            f.write(line + "\n")


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_message(conn):
    head = read_exact(conn, 2)
    opcode = head[0] & 0x0F
    length = head[1] & 0x7F
    if length == 126:
        length = struct.unpack(">H", read_exact(conn, 2))[0]
    elif length == 127:
        length = struct.unpack(">Q", read_exact(conn, 8))[0]
    mask = read_exact(conn, 4) if head[1] & 0x80 else b"\0\0\0\0"
    payload = bytes(b ^ mask[i % 4] for i, b in enumerate(read_exact(conn, length)))
    return opcode, payload


def send_text(conn, obj):
    data = json.dumps(obj).encode()
    if len(data) < 126:
        head = struct.pack(">BB", 0x81, len(data))
    else:
        head = struct.pack(">BBH", 0x81, 126, len(data))
    conn.sendall(head + data)


def serve_client(conn, token):
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            return
        request += chunk
    headers = {}
    for line in request.decode().split("\r\n")[1:]:
        if ":" in line:
            name, value = line.split(":", 1)
            headers[name.strip().lower()] = value.strip()
    if headers.get("authorization") != "Bearer " + token:
        conn.sendall(b"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")
        log("refused a client")
        return
    accept = base64.b64encode(hashlib.sha1((headers["sec-websocket-key"] + GUID).encode()).digest())
    conn.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                 b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
    while True:
        opcode, payload = read_message(conn)
        if opcode == 8:
            return
        message = json.loads(payload)
        log("got " + message.get("method", ""))
        if message.get("method") == "initialize":
            send_text(conn, {"id": 1, "result": {"userAgent": "fake"}})
        elif message.get("method") == "thread/read":
            thread = message["params"]["threadId"]
            send_text(conn, {"id": 2, "result": {"thread": {"id": thread, "name": " First "}}})
            send_text(conn, {"method": "thread/name/updated",
                             "params": {"threadId": "other", "threadName": "Not ours"}})
            send_text(conn, {"method": "thread/name/updated",
                             "params": {"threadId": thread, "threadName": "Renamed"}})
            send_text(conn, {"id": 2, "result": {"thread": {"id": thread, "name": "Stale"}}})
            send_text(conn, {"method": "thread/name/updated",
                             "params": {"threadId": thread, "threadName": "   "}})
            send_text(conn, {"method": "thread/name/updated",
                             "params": {"threadId": thread, "threadName": "Renamed"}})
            send_text(conn, {"method": "thread/name/updated",
                             "params": {"threadId": thread, "threadName": "Final"}})


def app_server(args):
    token_file = args[args.index("--ws-token-file") + 1]
    with open(token_file) as f:
        token = f.read()
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen()
    time.sleep(float(os.environ.get("FAKE_CODEX_LISTEN_DELAY", "0")))
    line = "listening on: ws://127.0.0.1:%d" % listener.getsockname()[1]
    if os.environ.get("FAKE_CODEX_UNENDED_LISTEN"):
        # The listening line is the last of the stream, without a line end.
        sys.stderr.write("starting\n" + line)
        sys.stderr.flush()
        os.close(2)
    else:
        sys.stderr.write("starting\n" + line + "\r\n")
        sys.stderr.flush()
    log("app-server token-file " + token_file)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=lambda c=conn: guarded(c, token), daemon=True).start()


def guarded(conn, token):
    try:
        serve_client(conn, token)
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def main():
    args = sys.argv[1:]
    if args[:1] == ["app-server"]:
        app_server(args)
        return 0
    if args[:1] == ["--remote"]:
        env_name = args[3]
        log("client " + " ".join(args) + " token " + os.environ.get(env_name, ""))
    else:
        log("direct " + " ".join(args))
    log("cwd " + os.getcwd())
    log("endpoint-var " + os.environ.get("VESK_CODEX_TITLE_ENDPOINT", "unset"))
    peek = os.environ.get("FAKE_CODEX_PEEK")
    if peek:
        with open(peek) as f:
            log("endpoint " + f.read())
    if os.environ.get("FAKE_CODEX_WAIT_LINE"):
        print("codex is running")
        sys.stdin.readline()
    return int(os.environ.get("FAKE_CODEX_EXIT", "0"))


if __name__ == "__main__":
    sys.exit(main())
