#!/usr/bin/env python3
"""A fake bot relay on 127.0.0.1 (plain http) for the connection and trigger tests.

    fake_relay.py ADMIN_KEY

Prints its port on the first line of standard output, then serves until killed.

The relay's own calls (bearer: the admin key for registering, a hook's control token otherwise):
    POST   /v1/hooks                      {"kind","repo"} -> {"id","controlToken","signingSecret","signingVersion"}
    GET    /v1/hooks/ID                   -> {"signingVersion","enabled","tested","deliveries"}
    POST   /v1/hooks/ID/test              -> {} (the hook is tested, a "test" delivery is kept)
    POST   /v1/hooks/ID/state             {"enabled"} -> {"enabled"}
    POST   /v1/hooks/ID/rotate            -> {"signingSecret","signingVersion"} (disabled, untested)
    POST   /v1/hooks/ID/remove, DELETE /v1/hooks/ID
    GET    /v1/hooks/ID/events?after=N, /v1/hooks/ID/events/RULE/REVISION?after=N
                                          -> {"events","replayFloor","latestId"} (at most 200)
    POST   /v1/hooks/ID/projection        {"rule","revision","configuration"} -> {"latestId"}

Control calls of the test (no credential):
    POST /_control/fault  {"method"?, "path": prefix, "status", "body"?, "times"?, "drop"?,
                           "hold_until"?}
        the next `times` (default: every) matching requests are answered so (or the connection
        is dropped unanswered); faults are tried in the order they were added. With
        "hold_until" (a file path) and no "status", the request waits until that file exists
        and is then served as usual
    POST /_control/clear  removes every fault
    POST /_control/hook/ID  merges the object into the hook's state ("enabled", "tested",
        "signingVersion", "deliveries", "events", "replayFloor", "latestId", "projections": false
        makes the projection calls answer 404); "create": true makes the hook when missing
    POST /_control/created  {...}: the next registration answers with these keys overriding its own
    GET  /_control/hooks  every hook, tokens included
    GET  /_control/log    every relay call: {"method","path","authorization","body"}
"""
import json
import os
import secrets
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ADMIN_KEY = sys.argv[1]
lock = threading.Lock()
hooks = {}
faults = []
log = []
created_override = []


def new_hook(kind, repo):
    return {"kind": kind, "repo": repo, "controlToken": secrets.token_hex(32),
            "signingSecret": secrets.token_hex(32), "signingVersion": 2 if kind == "generic" else 1,
            "enabled": False, "tested": False, "deliveries": [], "events": [],
            "replayFloor": 0, "latestId": 0, "projections": True, "projection": {}}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body=None):
        data = b"" if body is None else (body if isinstance(body, bytes) else
                                          (body.encode() if isinstance(body, str) else
                                           json.dumps(body).encode()))
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        raw = self.read_body()
        path, _, query = self.path.partition("?")
        if path.startswith("/_control/"):
            return self.control(path[len("/_control/"):], raw)
        hold = None
        with lock:
            log.append({"method": self.command, "path": self.path,
                        "authorization": self.headers.get("Authorization"),
                        "body": raw.decode("utf-8", "replace")})
            for fault in faults:
                if "hold_until" not in fault or fault.get("times", 1) == 0:
                    continue
                if fault.get("method") in (None, self.command) and path.startswith(fault["path"]):
                    if "times" in fault:
                        fault["times"] -= 1
                    hold = fault["hold_until"]
                    break
        while hold is not None and not os.path.exists(hold):
            time.sleep(0.02)
        with lock:
            for fault in faults:
                if "hold_until" in fault:
                    continue
                if fault.get("method") not in (None, self.command):
                    continue
                if not path.startswith(fault["path"]) or fault.get("times", 1) == 0:
                    continue
                if "times" in fault:
                    fault["times"] -= 1
                if fault.get("drop"):
                    self.close_connection = True
                    self.connection.close()
                    return
                return self.answer(fault["status"], fault.get("body", "{}"))
            return self.relay(path, query, raw)

    do_GET = do_POST = do_DELETE = handle_any

    def control(self, what, raw):
        body = json.loads(raw) if raw else {}
        with lock:
            if what == "fault":
                faults.append(body)
                return self.answer(200, {})
            if what == "clear":
                faults.clear()
                return self.answer(200, {})
            if what == "created":
                created_override.append(body)
                return self.answer(200, {})
            if what == "hooks":
                return self.answer(200, hooks)
            if what == "log":
                return self.answer(200, log)
            if what.startswith("hook/"):
                hook_id = what[len("hook/"):]
                if hook_id not in hooks:
                    if not body.pop("create", False):
                        return self.answer(404, {})
                    hooks[hook_id] = new_hook(body.get("kind", "generic"), body.get("repo", ""))
                body.pop("create", None)
                hooks[hook_id].update(body)
                return self.answer(200, hooks[hook_id])
        return self.answer(404, {})

    def relay(self, path, query, raw):
        auth = self.headers.get("Authorization") or ""
        parts = path.strip("/").split("/")
        if parts[:2] != ["v1", "hooks"]:
            return self.answer(404, {})
        if len(parts) == 2:
            if self.command != "POST":
                return self.answer(405, {})
            if auth != "Bearer " + ADMIN_KEY:
                return self.answer(401, {})
            body = json.loads(raw or b"{}")
            hook_id = secrets.token_hex(16)
            hook = new_hook(body.get("kind"), body.get("repo", ""))
            answer = {"id": hook_id, "controlToken": hook["controlToken"],
                      "signingSecret": hook["signingSecret"],
                      "signingVersion": hook["signingVersion"]}
            if created_override:
                answer.update(created_override.pop(0))
                hook_id = answer.get("id", hook_id)
                hook["controlToken"] = answer.get("controlToken", hook["controlToken"])
            hooks[hook_id] = hook
            return self.answer(200, answer)
        hook = hooks.get(parts[2])
        if hook is None:
            return self.answer(404, {})
        if auth != "Bearer " + hook["controlToken"]:
            return self.answer(401, {})
        rest = parts[3:]
        if not rest:
            if self.command == "DELETE":
                del hooks[parts[2]]
                return self.answer(204)
            return self.answer(200, {"signingVersion": hook["signingVersion"],
                                     "enabled": hook["enabled"], "tested": hook["tested"],
                                     "deliveries": hook["deliveries"]})
        action = rest[0]
        body = json.loads(raw) if raw else {}
        if action == "test":
            hook["tested"] = True
            next_id = max([d["id"] for d in hook["deliveries"]] + [0]) + 1
            hook["deliveries"].append({"id": next_id, "at": 1700000000 + next_id, "kind": "test",
                                       "runId": None})
            return self.answer(200, {})
        if action == "state":
            hook["enabled"] = bool(body.get("enabled"))
            return self.answer(200, {"enabled": hook["enabled"]})
        if action == "rotate":
            hook["signingSecret"] = secrets.token_hex(32)
            hook["enabled"] = False
            hook["tested"] = False
            return self.answer(200, {"signingSecret": hook["signingSecret"],
                                     "signingVersion": hook["signingVersion"]})
        if action == "remove":
            del hooks[parts[2]]
            return self.answer(200, {})
        if action == "events":
            after = 0
            for pair in query.split("&"):
                key, _, value = pair.partition("=")
                if key == "after":
                    after = int(value)
            events = [e for e in hook["events"] if e["id"] > after][:200]
            return self.answer(200, {"events": events, "replayFloor": hook["replayFloor"],
                                     "latestId": hook["latestId"]})
        if action == "projection":
            if not hook["projections"]:
                return self.answer(404, {})
            hook["projection"][body.get("rule", "")] = body
            return self.answer(200, {"latestId": hook["latestId"]})
        return self.answer(404, {})


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
