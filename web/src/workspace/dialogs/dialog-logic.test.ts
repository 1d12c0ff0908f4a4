import { describe, expect, it } from "vitest";
import { IpcRequestError } from "../../ipc/result";
import { folder, repo, worktree } from "../test-records";
import { branchChoices, filterBranches } from "./branch-choices";
import { lastPathSegment } from "./folder-link";
import { canMove, destination, groupOptions, hasGroups, initialChoice, workspaceOptions, type MoveContext } from "./move-choices";
import { keptBranchNotice, refusedForChanges } from "./removal-outcome";
import { destinationId, folderRequest, folderTarget, moveTarget, repoTarget, worktreeTarget } from "./targets";
import { worktreeLabel } from "./worktree-label";

describe("branch choices", () => {
  it("lists the default base once, first, then the others in order", () => {
    expect(branchChoices({ defaultBase: "origin/main", refs: ["dev", "origin/main", "main"] })).toEqual(["origin/main", "dev", "main"]);
    expect(branchChoices({ defaultBase: "main", refs: [] })).toEqual(["main"]);
  });

  const many = Array.from({ length: 250 }, (_, i) => `feature/b${String(i).padStart(3, "0")}`);
  it.each([
    ["", 100, 250],
    ["FEATURE/B1", 100, 100],
    ["b24", 10, 10],
    ["nothing", 0, 0],
  ])("query %j shows %i of %i", (query, shown, total) => {
    const result = filterBranches(many, query);
    expect(result.shown.length).toBe(shown);
    expect(result.total).toBe(total);
    expect(result.shown.every((b) => b.toLowerCase().includes(query.toLowerCase()))).toBe(true);
  });
});

describe("worktree labels and removal outcomes", () => {
  it.each([
    [{ branch: "feat/x", head: "abcdef0123", name: "x" }, { text: "feat/x", detached: false }],
    [{ branch: null, head: "abcdef0123", name: "x" }, { text: "abcdef0", detached: true }],
    [{ branch: null, head: null, name: "x" }, { text: "x", detached: false }],
  ])("%j is labelled %j", (w, label) => {
    expect(worktreeLabel(w)).toEqual(label);
  });

  it.each([
    [{ branch: "feat/x", branchDeleted: false, branchKeptReason: "it has unmerged commits" }, "Branch feat/x was kept: it has unmerged commits."],
    [{ branch: "feat/x", branchDeleted: false, branchKeptReason: null }, "Branch feat/x was kept: ."],
    [{ branch: "feat/x", branchDeleted: true, branchKeptReason: null }, null],
    [{ branch: null, branchDeleted: false, branchKeptReason: null }, null],
  ])("%j gives the notice %j", (result, notice) => {
    expect(keptBranchNotice(result)).toBe(notice);
  });

  it("tells the changes refusal from other failures", () => {
    expect(refusedForChanges(new IpcRequestError({ kind: "worktreeHasChanges", message: "has changes" }))).toBe(true);
    expect(refusedForChanges(new IpcRequestError({ kind: "git", message: "failed" }))).toBe(false);
    expect(refusedForChanges(new Error("worktreeHasChanges"))).toBe(false);
  });
});

describe("dialog targets", () => {
  const f = folder("f1");
  const r = repo("r1");
  const w = worktree("/src/r1-wt/a");
  it("reads the records the dialogs act on and refuses other shapes", () => {
    expect(folderRequest({ mode: "create", parentId: null })).toEqual({ mode: "create", parentId: null });
    expect(folderRequest({ mode: "rename", folder: f })).toEqual({ mode: "rename", folder: f });
    expect(folderRequest({ mode: "rename" })).toBeNull();
    expect(moveTarget({ kind: "repo", repo: r })).toEqual({ kind: "repo", repo: r });
    expect(moveTarget({ kind: "folder", folder: r })).toBeNull();
    expect(folderTarget(f)).toBe(f);
    expect(folderTarget({ folder: f })).toBe(f);
    expect(repoTarget(r)).toBe(r);
    expect(repoTarget({ repo: r })).toBe(r);
    expect(worktreeTarget({ repoId: "r1", worktree: w })).toEqual({ repoId: "r1", worktree: w });
    expect(worktreeTarget({ worktree: w })).toBeNull();
    expect(destinationId(f)).toBe("f1");
    expect(destinationId({ folderId: "g" })).toBe("g");
    expect(destinationId(null)).toBeNull();
  });

  it.each([
    ["/home/ana/projects", "projects"],
    ["/home/ana/projects/", "projects"],
    ["C:\\work\\client", "client"],
    ["/", ""],
  ])("the last segment of %j is %j", (path, segment) => {
    expect(lastPathSegment(path)).toBe(segment);
  });
});

describe("move choices", () => {
  // Workspace W (linked root) with group G (made by the link) holding N; workspace V with group H.
  const W = folder("W", null, { sourcePath: "/src/w", linkedRootId: "W" });
  const G = folder("G", "W", { sourcePath: "/src/w/g", linkedRootId: "W" });
  const N = folder("N", "G", { sourcePath: "/src/w/g/n", linkedRootId: "W" });
  const V = folder("V");
  const H = folder("H", "V");
  const folders = [W, G, N, V, H];
  const context = (workspaceOfRepo: string | null): MoveContext => ({ workspaces: [V, W], folders, workspaceOfRepo });

  it("shows a project in a nested linked folder as a choice it cannot keep", () => {
    const target = { kind: "repo" as const, repo: repo("p", "N", { linkedRootId: "W" }) };
    const ctx = context("W");
    const choice = initialChoice(target, ctx);
    expect(choice).toEqual({ workspaceId: "W", groupId: "N" });
    expect(groupOptions(target, "W", ctx)).toEqual([{ id: "N", name: "N", disabled: true }]);
    expect(hasGroups("W", ctx)).toBe(true);
    expect(canMove(target, choice, ctx)).toBe(false);
    expect(canMove(target, { workspaceId: "W", groupId: null }, ctx)).toBe(true);
    expect(destination(target, { workspaceId: "W", groupId: null })).toBe("W");
  });

  it.each([
    // [project folder, workspace of it, choice, can move, destination]
    ["H", "V", { workspaceId: "V", groupId: "H" }, false, "H"],
    ["H", "V", { workspaceId: "V", groupId: null }, true, "V"],
    ["H", "V", { workspaceId: null, groupId: null }, true, null],
    [null, null, { workspaceId: null, groupId: null }, false, null],
    [null, null, { workspaceId: "V", groupId: "H" }, true, "H"],
    [null, null, { workspaceId: "V", groupId: "G" }, false, "G"],
    [null, null, { workspaceId: "gone", groupId: null }, false, "gone"],
  ] as const)("a project in %j (workspace %j) to %j: allowed %j, into %j", (folderId, ws, choice, allowed, into) => {
    const target = { kind: "repo" as const, repo: repo("p", folderId) };
    expect(canMove(target, choice, context(ws))).toBe(allowed);
    expect(destination(target, choice)).toBe(into);
  });

  it("moves a group between workspaces only, never into itself", () => {
    const target = { kind: "folder" as const, folder: H };
    const ctx = context(null);
    expect(initialChoice(target, ctx)).toEqual({ workspaceId: "V", groupId: null });
    expect(canMove(target, { workspaceId: "V", groupId: null }, ctx)).toBe(false);
    expect(canMove(target, { workspaceId: "W", groupId: null }, ctx)).toBe(true);
    expect(canMove(target, { workspaceId: null, groupId: null }, ctx)).toBe(false);
    expect(groupOptions(target, "W", ctx)).toEqual([]);
    expect(workspaceOptions({ kind: "folder", folder: V }, ctx).map((w) => w.id)).toEqual(["W"]);
  });
});
