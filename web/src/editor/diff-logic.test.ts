import { describe, expect, it } from "vitest";
import type { ChangedFile } from "../ipc/types";
import { changedFileOrder, changedNeighbours } from "./change-neighbours";
import { diffRequest } from "./DiffView";

const change = (path: string, staged: ChangedFile["staged"], unstaged: ChangedFile["unstaged"]): ChangedFile => ({
  path,
  originalPath: null,
  staged,
  unstaged,
  stagedLines: null,
  unstagedLines: null,
});

const files = [
  change("u.txt", null, "untracked"),
  change("both.ts", "modified", "modified"),
  change("m.ts", null, "modified"),
  change("conflict.ts", null, "conflicted"),
  change("s.ts", "added", null),
];

describe("changed file order", () => {
  it("runs through conflicts, staged, changes and untracked, each path once", () => {
    expect(changedFileOrder(files).map((f) => f.path)).toEqual(["conflict.ts", "both.ts", "s.ts", "m.ts", "u.txt"]);
  });

  it.each([
    ["conflict.ts", null, "both.ts"],
    ["m.ts", "s.ts", "u.txt"],
    ["u.txt", "m.ts", null],
    ["clean.ts", null, null],
  ])("neighbours of %s", (path, previous, next) => {
    const found = changedNeighbours(files, path);
    expect([found.previous?.path ?? null, found.next?.path ?? null]).toEqual([previous, next]);
  });
});

describe("diff request", () => {
  const renamed = { ...change("new.ts", null, "renamed"), originalPath: "old.ts" };
  it.each([
    ["unstaged, renamed in the working tree", { kind: "unstaged" as const }, renamed, "old.ts"],
    ["unstaged, renamed only in the index", { kind: "unstaged" as const }, { ...renamed, staged: "renamed" as const, unstaged: "modified" as const }, null],
    ["unstaged, not in the change list", { kind: "unstaged" as const }, undefined, null],
    ["staged", { kind: "staged" as const }, { ...renamed, staged: "renamed" as const, unstaged: null }, "old.ts"],
    ["head", { kind: "head" as const }, undefined, "old.ts"],
  ])("%s", (_name, diffSource, changed, originalPath) => {
    expect(diffRequest({ commit: null, diffSource, originalPath: "old.ts" }, changed).originalPath).toBe(originalPath);
  });

  it("compares a commit tab against its commit", () => {
    expect(diffRequest({ commit: { hash: "abc", path: "a" }, diffSource: { kind: "head" }, originalPath: null }, undefined).source).toEqual({ kind: "commit", hash: "abc" });
  });
});
