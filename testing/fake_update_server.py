#!/usr/bin/env python3
"""A fake update server on 127.0.0.1 for the update tests.

    fake_update_server.py ROUTES_JSON REQUEST_LOG

Prints its port on the first line of standard output, then serves until killed. Every request
appends "METHOD PATH" to REQUEST_LOG. ROUTES_JSON is read again for each request and maps a path
(without the query) to an answer:

    {"status": 200, "headers": [["Content-Type", "application/json"]],
     "body_file": "/path" | "body": "text",
     "repeat": {"byte": "x", "count": 1000},   # body of `count` copies of a byte
     "pace_ms": 2,                             # send the body one byte at a time, this far apart
     "content_length": 123,                    # announce this length instead of the real one
     "no_length": true,                        # announce none (the body ends with the connection)
     "hold_until": "/path",                    # answer only once this file exists
     "never_answer": true,                     # read the request and never answer
     "stall_body": true}                       # send the head, then nothing more

A path missing from the routes is answered 404.
"""
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROUTES, LOG = sys.argv[1], sys.argv[2]
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        with log_lock, open(LOG, "a") as f:
            f.write("%s %s\n" % (self.command, self.path))
        with open(ROUTES) as f:
            route = json.load(f).get(path)
        if route is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if route.get("never_answer"):
            time.sleep(3600)
            return
        hold = route.get("hold_until")
        while hold and not os.path.exists(hold):
            time.sleep(0.01)
        if "body_file" in route:
            with open(route["body_file"], "rb") as f:
                body = f.read()
        elif "repeat" in route:
            body = None
        else:
            body = route.get("body", "").encode()
        length = route["repeat"]["count"] if body is None else len(body)
        self.send_response(route.get("status", 200))
        for name, value in route.get("headers", []):
            self.send_header(name, value)
        if route.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(route.get("content_length", length)))
        self.end_headers()
        self.wfile.flush()
        if route.get("stall_body"):
            time.sleep(3600)
            return
        if body is None:
            chunk = route["repeat"]["byte"].encode() * (1 << 20)
            left = length
            while left > 0:
                try:
                    self.wfile.write(chunk[: min(left, len(chunk))])
                except OSError:
                    return
                left -= min(left, len(chunk))
        elif "pace_ms" in route:
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for i in range(len(body)):
                self.wfile.write(body[i : i + 1])
                self.wfile.flush()
                time.sleep(route["pace_ms"] / 1000.0)
        else:
            self.wfile.write(body)
        self.wfile.flush()
        if "content_length" in route or route.get("no_length"):
            self.close_connection = True


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
