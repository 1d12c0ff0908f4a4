import { beforeEach, describe, expect, it } from "vitest";
import type { ChangedFile, WorktreeChangesChanged } from "../ipc/types";
import { useBranchStore } from "./branch-store";
import { receiveChanges } from "./changes-feed";
import { changesOf, useChangesStore } from "./changes-store";
import { discardPaths, stageFile } from "./file-actions";
import { refusal, scriptedBackend, settle } from "./testing/backend";

const W = "/repos/app";
const file = (path: string): ChangedFile => ({
  path,
  originalPath: null,
  staged: null,
  unstaged: "modified",
  stagedLines: null,
  unstagedLines: { added: 1, removed: 0 },
});
const payload = (version: number, paths: string[], worktreePath = W, git = false): WorktreeChangesChanged => ({
  worktreePath,
  version,
  files: paths.map(file),
  git,
});
const entry = (path: string | null = W) => changesOf(useChangesStore.getState(), path);

beforeEach(() => {
  useChangesStore.setState({ byWorktree: {} });
  useBranchStore.setState({ sync: {}, commits: {}, commitFiles: {} });
  scriptedBackend({});
});

describe("receiving change lists", () => {
  it("keeps only newer versions, and the stored list object when the list is the same", () => {
    expect(entry()).toMatchObject({ status: "loading", version: 0, files: [] });
    receiveChanges(payload(8, ["a.ts"]));
    const stored = entry().files;
    receiveChanges(payload(7, ["b.ts"]));
    expect(entry()).toMatchObject({ version: 8, status: "ready" });
    expect(entry().files.map((f) => f.path)).toEqual(["a.ts"]);
    receiveChanges(payload(9, ["a.ts"]));
    expect(entry().version).toBe(9);
    expect(entry().files).toBe(stored);
    receiveChanges(payload(10, ["a.ts", "b.ts"]));
    expect(entry().files).not.toBe(stored);
  });

  it("reads the branch state again when git's own state moved", async () => {
    const backend = scriptedBackend({ list_commits: () => [] });
    receiveChanges(payload(1, []));
    receiveChanges(payload(2, ["a.ts"], W, true));
    await settle();
    expect(backend.names()).toEqual(["get_branch_sync", "list_commits"]);
  });

  it("shows a failure as the error state only while nothing was listed", async () => {
    scriptedBackend({
      refresh_changes: () => {
        throw refusal("not a git repository");
      },
    });
    await useChangesStore.getState().refresh(W);
    expect(entry()).toMatchObject({ status: "error", error: "not a git repository" });
    receiveChanges(payload(1, ["a.ts"]));
    await useChangesStore.getState().refresh(W);
    expect(entry()).toMatchObject({ status: "ready", error: "not a git repository", files: [expect.objectContaining({ path: "a.ts" })] });
  });
});

describe("file actions", () => {
  it("refresh the list after success and after failure", async () => {
    const backend = scriptedBackend({
      discard_changes: () => {
        throw refusal("cannot discard");
      },
    });
    expect(await stageFile(W, "a.ts")).toBe(true);
    expect(await discardPaths(W, ["a.ts", "b.ts"])).toBe(false);
    expect(backend.calls).toEqual([
      { cmd: "stage_change", args: { worktreePath: W, relativePath: "a.ts" } },
      { cmd: "refresh_changes", args: { worktreePath: W } },
      { cmd: "discard_changes", args: { worktreePath: W, relativePaths: ["a.ts", "b.ts"] } },
      { cmd: "refresh_changes", args: { worktreePath: W } },
    ]);
  });
});
