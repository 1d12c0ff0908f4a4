// Watching the selected worktree: calls reach the back end one after another, a call overtaken
// before its turn is skipped, and only the newest request's answer or failure is handed on.
import { beforeEach, expect, it } from "vitest";
import { setInvoke } from "../bindings/runtime";
import type { WorktreeChangesChanged } from "../ipc/types";
import { onWatchedChanges, onWatchFailed, watchSelected } from "./use-workspace-wiring";

let sent: (string | null)[];
let answers: Map<string | null, { resolve(v: unknown): void; reject(e: unknown): void }>;

beforeEach(() => {
  sent = [];
  answers = new Map();
  setInvoke((command, args) => {
    expect(command).toBe("watch_worktree");
    const path = args.worktreePath as string | null;
    sent.push(path);
    return new Promise((resolve, reject) => answers.set(path, { resolve, reject }));
  });
});

const changes = (worktreePath: string): WorktreeChangesChanged => ({ worktreePath, version: 1, files: [], git: false });
const settle = () => new Promise((r) => setTimeout(r, 0));

it("sends the newest selection only after the running call, skipping the one between", async () => {
  const received: string[] = [];
  const stop = onWatchedChanges((c) => received.push(c.worktreePath));
  const first = watchSelected("/a");
  await settle();
  watchSelected("/b");
  const last = watchSelected("/c");
  await settle();
  expect(sent).toEqual(["/a"]);
  answers.get("/a")!.resolve(changes("/a"));
  await first;
  await settle();
  expect(sent).toEqual(["/a", "/c"]);
  answers.get("/c")!.resolve(changes("/c"));
  await last;
  expect(received).toEqual(["/c"]);
  stop();
});

it("hands on the failure of the newest request only", async () => {
  const failures: [string, string][] = [];
  const stop = onWatchFailed((path, message) => failures.push([path, message]));
  const first = watchSelected("/a");
  await settle();
  const last = watchSelected("/b");
  answers.get("/a")!.reject({ kind: "worktreeNotFound", message: "gone" });
  await first;
  await settle();
  answers.get("/b")!.reject({ kind: "worktreeNotFound", message: "also gone" });
  await last;
  expect(failures).toEqual([["/b", "also gone"]]);
  stop();
});
