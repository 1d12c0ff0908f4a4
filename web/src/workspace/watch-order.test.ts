// Watching the selected worktree: calls reach the back end one after another, a call overtaken
// before its turn is skipped, only the newest request's answer or failure is handed on, and a
// listener that throws stops no later call.
import { beforeEach, expect, it, vi } from "vitest";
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

it.each([
  ["the failure's listener throws", "reject"],
  ["the answer's listener throws", "resolve"],
] as const)("when %s, every later selection is still sent", async (_name, outcome) => {
  const throwing = () => {
    throw new Error("listener failed");
  };
  const stops = [onWatchedChanges(throwing), onWatchFailed(throwing)];
  const logged = vi.spyOn(console, "error").mockImplementation(() => {});
  const first = watchSelected("/a");
  await settle();
  if (outcome === "reject") answers.get("/a")!.reject({ kind: "worktreeNotFound", message: "gone" });
  else answers.get("/a")!.resolve(changes("/a"));
  await first.catch(() => {});
  for (const path of ["/b", "/c"]) {
    const next = watchSelected(path);
    await settle();
    answers.get(path)!.resolve(changes(path));
    await next.catch(() => {});
  }
  expect(sent).toEqual(["/a", "/b", "/c"]);
  for (const stop of stops) stop();
  logged.mockRestore();
});
