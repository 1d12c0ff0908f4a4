// A reference terminal: the same program under tmux on a server of its own, read back with
// capture-pane, so that a test can compare the screen a Vesk view shows with tmux's.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

let servers = 0;

/** A tmux window of `cols` x `rows` running `program` in `cwd` with `env`. */
export function startTmux({ cols, rows, cwd, env, program = "/bin/bash", socketFolder }) {
  const socket = join(socketFolder, `tmux-${process.pid}-${++servers}`);
  const tmux = (...args) =>
    execFileSync("tmux", ["-S", socket, "-f", "/dev/null", ...args], { encoding: "utf8", env, cwd });
  tmux("new-session", "-d", "-x", String(cols), "-y", String(rows), "-c", cwd, program);
  tmux("set-option", "-g", "status", "off");
  tmux("set-option", "-g", "escape-time", "0");
  return {
    /** Literal text, then Enter when asked. */
    type(text, { enter = false } = {}) {
      if (text) tmux("send-keys", "-l", text);
      if (enter) tmux("send-keys", "Enter");
    },
    keys: (...names) => tmux("send-keys", ...names),
    resize: (c, r) => tmux("resize-window", "-x", String(c), "-y", String(r)),
    /** The visible rows, trailing blanks dropped. */
    screen() {
      const text = tmux("capture-pane", "-p");
      const lines = text.split("\n").slice(0, -1).map((l) => l.trimEnd());
      return lines;
    },
    stop() {
      try {
        tmux("kill-server");
      } catch {
        // Already gone.
      }
    },
  };
}

/** The rows where two screens differ, for a failure message. */
export function screenDifference(seen, expected) {
  const out = [];
  const count = Math.max(seen.length, expected.length);
  for (let y = 0; y < count; y++) {
    const a = (seen[y] ?? "").trimEnd();
    const b = (expected[y] ?? "").trimEnd();
    if (a !== b) out.push(`row ${y}: ${JSON.stringify(a)} != tmux ${JSON.stringify(b)}`);
  }
  return out;
}
