#!/usr/bin/env python3
"""A stand-in for vesk-server on standard input and output, speaking the link's frames.

The first argument picks its behaviour:
  normal      answers hello (version 5, a journal), pings and requests (below)
  version4    answers hello with version 4
  silent      reads but never answers
  nojournal   answers hello without a journal
  zero, huge  answers hello with a frame length of 0 or of 32 MiB + 1
  after-zero, after-huge, skip, channel0, nopong
              normal until the first request, which gets a bad length, a skipped sequence
              number, a response on channel 0; nopong never answers pings
A watchSubscribe for "burst:N" is answered with the first of N watchChanged events, the other
N - 1 following once a request for the path "burst-rest" comes; "credits:N" with N
tunnelCredit messages, "fail-stream" with streamFailed, "error" with a watchError; any other
path with one watchChanged event naming it. A tunnelOpen for port N is answered with N
tunnelData events of one byte each (i % 256), 32 at first and one more per streamCredit, then
tunnelClosed.
Terminals: terminalCreate answers {"pid": 4242} ("existing": null pid, "nopid": no pid);
terminalList answers ["kept"]. A terminalAttach plays the session's script (terminal_script);
each terminal message is logged to FAKE_SERVER_LOG as one line.
Requests are {"request": "inspect", "path": P}: "fail" answers an Err, "late:S" answers after
S seconds, "never" never, "die-once" ends the server without an answer unless the file named
by FAKE_SERVER_STATE exists (which it then creates); anything else answers Ok {"path": P}. A file named by FAKE_SERVER_LOG,
when set, gets one line per request: its id and path.
"""
import json
import os
import struct
import sys
import threading
import time

mode = sys.argv[1] if len(sys.argv) > 1 else "normal"
journal = sys.argv[2] if len(sys.argv) > 2 else "6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b"
inp = sys.stdin.buffer
out = sys.stdout.buffer
lock = threading.Lock()
state = {"seq": 0, "ack": 0}
sessions = {}


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = inp.read(n - len(data))
        if not chunk:
            sys.exit(0)
        data += chunk
    return data


def read_frame():
    (length,) = struct.unpack(">I", read_exact(4))
    return json.loads(read_exact(length))


def raw(data):
    with lock:
        out.write(data)
        out.flush()


def send(channel, body, seq=None):
    with lock:
        if seq is None:
            state["seq"] += 1
            seq = state["seq"]
        text = json.dumps({"channel": channel, "seq": seq, "ack": state["ack"], "body": body}).encode()
        out.write(struct.pack(">I", len(text)) + text)
        out.flush()


def answer_later(channel, delay, result):
    time.sleep(delay)
    send(channel, {"type": "response", "data": result})


def log_line(text):
    if os.environ.get("FAKE_SERVER_LOG"):
        with open(os.environ["FAKE_SERVER_LOG"], "a") as log:
            log.write(text + "\n")


def terminal_event(channel, name, data):
    send(channel, {"type": "event", "data": {"event": name, "data": data}})


def output(channel, session, seq, data):
    terminal_event(channel, "terminalOutput", {"session": session, "seq": seq, "data": data})


def snapshot(channel, session, last_seq, data):
    terminal_event(channel, "terminalSnapshot",
                   {"session": session, "data": data, "last_seq": last_seq, "pid": None})


def terminal_script(channel, session, after):
    """What a terminal session shows on an attach after output `after`."""
    if session == "gap":  # chunk 3 is lost the first time
        for seq in ([1, 2, 4] if after == 0 else range(after + 1, 5)):
            output(channel, session, seq, "c%d " % seq)
        if after != 0:
            terminal_event(channel, "terminalExit", {"session": session, "code": 7})
    elif session == "snap":
        output(channel, "other", 1, "not ours ")
        snapshot(channel, session, 3, "S3 ")
        output(channel, session, 3, "again ")
        output(channel, session, 4, "o4 ")
        snapshot(channel, session, 4, "same ")
        snapshot(channel, session, 6, "S6 ")
        output(channel, session, 7, "o7")
        terminal_event(channel, "terminalExit", {"session": session, "code": -1})
    elif session == "drop":  # the link dies after two chunks
        if after == 0:
            output(channel, session, 1, "a")
            output(channel, session, 2, "b")
            time.sleep(0.2)
            os._exit(0)
        output(channel, session, 3, "c")
        terminal_event(channel, "terminalExit", {"session": session, "code": 0})
    elif session == "broken":
        terminal_event(channel, "terminalError", {"session": session, "message": "daemon gone"})
    elif session == "tools":
        terminal_event(channel, "agentHook", {"session": "elsewhere", "report": {
            "harness": "claude", "payload": {"n": 1}}})
        terminal_event(channel, "agentHook", {"session": session, "report": {
            "harness": "claude", "payload": {"n": 2}}})
        # A tool that is not the program's first; the others follow its reply (below).
        terminal_event(channel, "agentTool", {"session": session, "id": "00000000-0000-4000-8000-%012d" % 10,
                                              "tool": "bot_notify", "arguments": None})


def tool_calls(channel, session):
    for i in range(9):
        terminal_event(channel, "agentTool", {"session": session, "id": "00000000-0000-4000-8000-%012d" % i,
                                              "tool": "vesk_wait", "arguments": {"i": i}})
    terminal_event(channel, "agentTool", {"session": session, "id": "00000000-0000-4000-8000-%012d" % 9,
                                          "tool": "shell", "arguments": None})


def change(directories):
    return {"type": "event", "data": {"event": "watchChanged",
                                      "data": {"directories": directories, "everything": False, "git": False}}}


hello = read_frame()
assert hello["channel"] == 0 and hello["seq"] == 0 and hello["body"]["type"] == "hello"
if mode == "silent":
    while True:
        read_frame()
if mode == "zero":
    raw(struct.pack(">I", 0))
elif mode == "huge":
    raw(struct.pack(">I", 33554433))
else:
    data = {"version": 4 if mode == "version4" else 5}
    if mode != "nojournal":
        data["journal"] = journal
    send(0, {"type": "hello", "data": data}, seq=0)

tunnels = {}
held_burst = None  # (channel, N) of the burst whose events after the first are held
while True:
    frame = read_frame()
    with lock:
        state["ack"] = frame["seq"]
    body = frame["body"]
    channel = frame["channel"]
    if body["type"] == "ping":
        if mode != "nopong":
            send(0, {"type": "pong"})
        continue
    if body["type"] == "watchSubscribe":
        watched = body["data"]["path"]
        if watched.startswith("burst:"):
            held_burst = (channel, int(watched[6:]))
            if held_burst[1] > 0:
                send(channel, change(["d0"]))
        elif watched.startswith("credits:"):
            for i in range(int(watched[8:])):
                send(channel, {"type": "tunnelCredit"})
        elif watched == "fail-stream":
            send(channel, {"type": "streamFailed"})
        elif watched == "error":
            send(channel, {"type": "event", "data": {"event": "watchError", "data": {"message": "gone"}}})
        else:
            send(channel, change([watched]))
        continue
    if body["type"] in ("tunnelOpen", "streamCredit"):
        if body["type"] == "tunnelOpen":
            tunnels[channel] = {"left": body["data"]["port"], "sent": 0, "credits": 32}
        elif channel in tunnels:
            tunnels[channel]["credits"] += 1
        tunnel = tunnels.get(channel)
        while tunnel and tunnel["credits"] > 0 and tunnel["left"] > 0:
            send(channel, {"type": "event", "data": {"event": "tunnelData", "data": {"data": [tunnel["sent"] % 256]}}})
            tunnel["sent"] += 1
            tunnel["left"] -= 1
            tunnel["credits"] -= 1
        if tunnel and tunnel["left"] == 0:
            send(channel, {"type": "event", "data": {"event": "tunnelClosed"}})
            del tunnels[channel]
        continue
    if body["type"] == "terminalAttach":
        attach = body["data"]
        sessions[channel] = attach["session"]
        log_line("attach %s %d %dx%d" % (attach["session"], attach["after_seq"], attach["cols"], attach["rows"]))
        terminal_script(channel, attach["session"], attach["after_seq"])
        continue
    if body["type"] == "terminalWrite":
        log_line("write %s %s" % (sessions.get(channel), body["data"]["data"]))
        continue
    if body["type"] == "terminalResize":
        log_line("resize %s %dx%d" % (sessions.get(channel), body["data"]["cols"], body["data"]["rows"]))
        continue
    if body["type"] == "terminalKill":
        log_line("kill %s" % sessions.get(channel))
        terminal_event(channel, "terminalExit", {"session": sessions.get(channel), "code": 3})
        continue
    if body["type"] == "agentToolReply":
        log_line("reply %s %s" % (body["data"]["id"][-2:], json.dumps(body["data"]["result"], sort_keys=True)))
        if body["data"]["id"].endswith("10") and sessions.get(channel) == "tools":
            tool_calls(channel, "tools")
        continue
    if body["type"] != "request":
        continue
    request = body["data"]["request"]
    if request.get("request") == "terminalCreate":
        session = request["session"]
        log_line("create %s %s %s" % (session, request["cwd"], json.dumps(request["env"])))
        answer = {} if session == "nopid" else {"pid": None if session == "existing" else 4242}
        send(channel, {"type": "response", "data": {"Ok": answer}})
        continue
    if request.get("request") == "terminalList":
        send(channel, {"type": "response", "data": {"Ok": ["kept"]}})
        continue
    path = request.get("path", "")
    if os.environ.get("FAKE_SERVER_LOG"):
        with open(os.environ["FAKE_SERVER_LOG"], "a") as log:
            log.write(body["data"]["id"] + " " + path + "\n")
    if mode == "after-zero":
        raw(struct.pack(">I", 0))
    elif mode == "after-huge":
        raw(struct.pack(">I", 33554433))
    elif mode == "skip":
        with lock:
            state["seq"] += 1
        send(channel, {"type": "response", "data": {"Ok": None}})
    elif mode == "channel0":
        send(0, {"type": "response", "data": {"Ok": None}})
    elif path == "burst-rest":
        if held_burst:
            burst_channel, count = held_burst
            for i in range(1, count):
                send(burst_channel, change(["d%d" % i]))
            held_burst = None
        send(channel, {"type": "response", "data": {"Ok": {"path": path}}})
    elif path == "fail":
        send(channel, {"type": "response", "data": {"Err": {"kind": "git", "message": "no such branch"}}})
    elif path == "never":
        pass
    elif path == "die-once" and not os.path.exists(os.environ["FAKE_SERVER_STATE"]):
        open(os.environ["FAKE_SERVER_STATE"], "w").close()
        os._exit(0)
    elif path.startswith("late:"):
        threading.Thread(target=answer_later, args=(channel, float(path[5:]), {"Ok": {"path": path}}),
                         daemon=True).start()
    else:
        send(channel, {"type": "response", "data": {"Ok": {"path": path}}})
