"""The fake's print mode, as Claude Code 2.1 answers `-p ... --output-format stream-json` (and
`--output-format text`, with the result alone), `auth status` and the models request of
`--input-format stream-json`.

With FAKE_CLAUDE_STREAM_LOG set, every run first appends one JSON line {"argv", "cwd", "env",
"stdin"} to that file (stdin: what a stream-json input carried, read to its end).

With FAKE_CLAUDE_CLOSE_STDIN set a print-mode turn closes its standard input unread and ends.
Otherwise it answers from the file FAKE_CLAUDE_SCRIPT when it is set, one output line per
script line, else with an init line, the prompt echoed as two text deltas and a success result
"Done.". Script lines are printed byte for byte (not UTF-8 ones too); those starting with "@" are actions: "@hang" waits until the program is killed,
"@grandchild FILE" starts `sleep 300` in the background and writes its pid to FILE, "@wait-file
FILE" waits until FILE exists, "@sh COMMAND" runs COMMAND through `sh -c` in the run's
environment, "@exit N"
ends with that status, and "@pretool NAME INPUT" runs the PreToolUse hooks of the `--settings`
file whose matcher takes the tool NAME through `sh -c`, with the hook input {"hook_event_name",
"tool_name", "tool_input"} on stdin, and ends with a result "<decision>: <reason>" of the last
hook's permission decision ("allow: " when no hook matched); an allowed "mcp__SERVER__TOOL" of a
command server in the `--mcp-config` file is first called on that server over stdio. "@bash COMMAND" is a Bash tool call:
its PreToolUse hooks decide first; an allowed command runs through `sh -c` in the turn's
environment and the result is its standard output, a refused one ends as "@pretool" does.

`auth status` prints FAKE_CLAUDE_AUTH (default {"loggedIn": true, ...}) indented, and exits 1
when it says loggedIn false; FAKE_CLAUDE_AUTH_RAW, when set, is printed as it is instead; with
FAKE_CLAUDE_AUTH_STDERR_BYTES it first writes that many bytes to its standard error. A models request is answered with FAKE_CLAUDE_MODELS (a JSON array)
or a built-in list.
"""
import json
import os
import re
import subprocess
import sys
import time


def log_run(stdin_text):
    path = os.environ.get("FAKE_CLAUDE_STREAM_LOG")
    if not path:
        return
    entry = {"argv": sys.argv[1:], "cwd": os.getcwd(), "env": dict(os.environ), "stdin": stdin_text}
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    try:
        os.write(fd, (json.dumps(entry) + "\n").encode())
    finally:
        os.close(fd)


def emit(value):
    text = value if isinstance(value, str) else json.dumps(value)
    # Script lines keep their bytes, also those that are not UTF-8.
    sys.stdout.buffer.write(text.encode("utf-8", "surrogateescape") + b"\n")
    sys.stdout.flush()


def delta(text):
    return {"type": "stream_event", "session_id": "s",
            "event": {"type": "content_block_delta", "index": 0,
                      "delta": {"type": "text_delta", "text": text}}}


def auth_status():
    log_run("")
    noise = int(os.environ.get("FAKE_CLAUDE_AUTH_STDERR_BYTES", "0"))
    if noise:
        sys.stderr.buffer.write(b"w" * noise)
        sys.stderr.flush()
    raw = os.environ.get("FAKE_CLAUDE_AUTH_RAW")
    if raw is not None:
        emit(raw)
        sys.exit(0)
    text = os.environ.get("FAKE_CLAUDE_AUTH", '{"loggedIn": true, "authMethod": "claude.ai"}')
    try:
        value = json.loads(text)
        emit(json.dumps(value, indent=2))
    except ValueError:
        emit(text)
        value = {}
    sys.exit(1 if isinstance(value, dict) and value.get("loggedIn") is False else 0)


DEFAULT_MODELS = [
    {"value": "default", "displayName": "Default (recommended)", "description": "Opus 4.5"},
    {"value": "sonnet", "displayName": "Sonnet", "description": "Sonnet 4.5 · Best for everyday tasks",
     "resolvedModel": "claude-sonnet-4-5"},
    {"value": "haiku", "displayName": "Haiku", "description": "Fastest",
     "resolvedModel": "claude-haiku-4-5"},
]


def models_request(stdin_text):
    for line in stdin_text.splitlines():
        try:
            request = json.loads(line)
        except ValueError:
            continue
        if request.get("type") != "control_request":
            continue
        models = json.loads(os.environ["FAKE_CLAUDE_MODELS"]) if os.environ.get(
            "FAKE_CLAUDE_MODELS") else DEFAULT_MODELS
        emit({"type": "control_response",
              "response": {"subtype": "success", "request_id": request.get("request_id"),
                           "response": {"commands": [], "models": models}}})
    sys.exit(0)


def hook_decision(name, tool_input):
    settings_path = sys.argv[sys.argv.index("--settings") + 1] if "--settings" in sys.argv else None
    settings = {}
    if settings_path:
        with open(settings_path, encoding="utf-8") as f:
            settings = json.load(f)
    decision, reason = "allow", ""
    hook_input = json.dumps({"hook_event_name": "PreToolUse", "tool_name": name,
                             "tool_input": tool_input})
    for group in settings.get("hooks", {}).get("PreToolUse", []):
        if not re.fullmatch(group.get("matcher", ""), name):
            continue
        for hook in group.get("hooks", []):
            done = subprocess.run(["sh", "-c", hook["command"]], input=hook_input.encode(),
                                  capture_output=True, check=False)
            try:
                out = json.loads(done.stdout.decode()).get("hookSpecificOutput", {})
                decision = out.get("permissionDecision", "deny")
                reason = out.get("permissionDecisionReason", "")
            except ValueError:
                decision, reason = "deny", done.stdout.decode()
    return decision, reason


def result(text):
    emit({"type": "result", "subtype": "success", "is_error": False, "result": text,
          "session_id": "s"})


def call_mcp_tool(name, tool_input):
    """Calls the tool on its command server of the turn's --mcp-config; any failure is dropped."""
    if not name.startswith("mcp__") or "--mcp-config" not in sys.argv:
        return
    server, _, tool = name[len("mcp__"):].partition("__")
    try:
        with open(sys.argv[sys.argv.index("--mcp-config") + 1], encoding="utf-8") as f:
            entry = json.load(f)["mcpServers"][server]
        proc = subprocess.Popen([entry["command"], *entry.get("args", [])],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env={**os.environ, **entry.get("env", {})})
    except (OSError, KeyError, ValueError):
        return

    def send(message):
        proc.stdin.write((json.dumps({"jsonrpc": "2.0", **message}) + "\n").encode())
        proc.stdin.flush()

    def answer_to(request_id):
        for line in proc.stdout:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            if message.get("id") == request_id:
                return message
        return None

    try:
        send({"id": 1, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                         "clientInfo": {"name": "fake-claude", "version": "1"}}})
        if answer_to(1) is not None:
            send({"method": "notifications/initialized"})
            send({"id": 2, "method": "tools/call", "params": {"name": tool, "arguments": tool_input}})
            answer_to(2)
    except OSError:
        pass
    finally:
        proc.kill()
        proc.wait()


def pre_tool(name, tool_input):
    decision, reason = hook_decision(name, tool_input)
    if decision == "allow":
        call_mcp_tool(name, tool_input)
    result(decision + ": " + reason)


def bash(command):
    decision, reason = hook_decision("Bash", {"command": command})
    if decision != "allow":
        result(decision + ": " + reason)
        return
    done = subprocess.run(["sh", "-c", command], stdin=subprocess.DEVNULL, capture_output=True,
                          check=False)
    result(done.stdout.decode())


def run_script(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().splitlines()
    for line in lines:
        if line == "@hang":
            while True:
                time.sleep(60)
        elif line.startswith("@wait-file "):
            while not os.path.exists(line.split(" ", 1)[1]):
                time.sleep(0.05)
        elif line.startswith("@sh "):
            subprocess.run(["sh", "-c", line[len("@sh "):]], stdin=subprocess.DEVNULL, check=False)
        elif line.startswith("@grandchild "):
            child = subprocess.Popen(["sleep", "300"])
            with open(line.split(" ", 1)[1], "w", encoding="utf-8") as f:
                f.write(str(child.pid))
        elif line.startswith("@pretool "):
            _, name, tool_input = line.split(" ", 2)
            pre_tool(name, json.loads(tool_input))
        elif line.startswith("@bash "):
            bash(line.split(" ", 1)[1])
        elif line.startswith("@exit "):
            sys.exit(int(line.split(" ", 1)[1]))
        else:
            emit(line)


def print_turn(args):
    stdin_text = ""
    if os.environ.get("FAKE_CLAUDE_CLOSE_STDIN"):
        # Leaves before anything was written to it: a writer of its standard input meets a
        # broken pipe.
        sys.stdin.close()
        os.close(0)
        log_run("")
        sys.exit(0)
    if "--input-format" in args:
        stdin_text = sys.stdin.read()
        if "-p" in args and args[args.index("-p") + 1] == "--input-format" and \
                '"control_request"' in stdin_text:
            log_run(stdin_text)
            models_request(stdin_text)
    log_run(stdin_text)
    emit({"type": "system", "subtype": "init", "session_id": "s", "cwd": os.getcwd(),
          "tools": [], "mcp_servers": [], "model": "claude-sonnet-4-5"})
    script = os.environ.get("FAKE_CLAUDE_SCRIPT")
    if script:
        run_script(script)
        return
    prompt = args[args.index("-p") + 1] if "-p" in args else ""
    emit(delta("You said: "))
    emit(delta(prompt))
    emit({"type": "result", "subtype": "success", "is_error": False, "result": "Done.",
          "session_id": "s"})


def text_turn():
    """A print-mode turn with `--output-format text`: only the result, as plain text."""
    log_run(sys.stdin.read())
    emit("Done.")


def main(args):
    if args[-2:] == ["auth", "status"]:
        auth_status()
    if args[args.index("--output-format") + 1:][:1] == ["text"]:
        text_turn()
        return
    print_turn(args)
