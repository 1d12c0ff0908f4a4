import { describe, expect, it } from "vitest";
import type { Folder, Repo } from "../ipc/types";
import { buildScopes, buildTree, compareNames, findScope, preferredWorktree, refreshOrder, type Scopes } from "./project-tree";
import { folder, repo, worktree } from "./test-records";

/** A readable outline of the scopes: workspace id, then its nodes. */
function outline(scopes: Scopes) {
  return scopes.listed.map((scope) => ({
    id: scope.id,
    nodes: scope.nodes.map((node) => (node.kind === "group" ? `${node.folder.id}[${node.repos.map((r) => r.id).join(",")}]` : node.repo.id)),
  }));
}

describe("scopes", () => {
  const cases: { name: string; folders: Folder[]; repos: Repo[]; expected: ReturnType<typeof outline> }[] = [
    {
      name: "a parent cycle: both folders are workspaces, their projects go to No workspace",
      folders: [folder("A", "B"), folder("B", "A"), folder("C", "A")],
      repos: [repo("a", "A"), repo("b", "B"), repo("c", "C")],
      expected: [
        { id: "A", nodes: [] },
        { id: "B", nodes: [] },
        { id: "C", nodes: [] },
        { id: null, nodes: ["a", "b", "c"] },
      ],
    },
    {
      name: "a project in a deleted folder is in No workspace",
      folders: [folder("W")],
      repos: [repo("x", "gone"), repo("w", "W")],
      expected: [
        { id: "W", nodes: ["w"] },
        { id: null, nodes: ["x"] },
      ],
    },
    {
      name: "workspaces without top-level projects: No workspace is not offered",
      folders: [folder("W"), folder("V")],
      repos: [repo("w", "W")],
      expected: [
        { id: "V", nodes: [] },
        { id: "W", nodes: ["w"] },
      ],
    },
    { name: "no folders: No workspace alone, even empty", folders: [], repos: [], expected: [{ id: null, nodes: [] }] },
    {
      name: "groups first by name, then direct projects; nested projects before the group's own",
      folders: [folder("W"), folder("g2", "W"), folder("g1", "W"), folder("deep", "g1"), folder("deeper", "deep")],
      repos: [repo("own", "W"), repo("g1own", "g1"), repo("d", "deep"), repo("dd", "deeper"), repo("g2own", "g2")],
      expected: [{ id: "W", nodes: ["g1[dd,d,g1own]", "g2[g2own]", "own"] }],
    },
  ];
  it.each(cases)("$name", ({ folders, repos, expected }) => {
    expect(outline(buildScopes(folders, repos))).toEqual(expected);
  });

  it("lists linked roots at any depth, maps projects to workspaces and looks up No workspace by null", () => {
    const linked = folder("L", "g", { sourcePath: "/disk/l", linkedRootId: "L" });
    const child = folder("Lc", "L", { sourcePath: "/disk/l/c", linkedRootId: "L" });
    const folders = [folder("W", null, { sourcePath: "/disk/w", linkedRootId: "W" }), folder("g", "W"), linked, child];
    const repos = [repo("p", "Lc"), repo("top")];
    const scopes = buildScopes(folders, repos);
    const workspace = findScope(scopes, "W");
    expect(workspace?.linkedRoots.map((f) => f.id)).toEqual(["W", "L"]);
    expect(workspace?.repos.map((r) => r.id)).toEqual(["p"]);
    expect(scopes.workspaceOf.get("p")).toBe("W");
    expect(scopes.workspaceOf.get("top")).toBeNull();
    expect(findScope(scopes, null)?.repos.map((r) => r.id)).toEqual(["top"]);
    expect(findScope(scopes, "g")).toBeNull();
  });

  it("gives the same object for the same lists", () => {
    const folders = [folder("W")];
    const repos = [repo("a", "W")];
    expect(buildTree(folders, repos)).toBe(buildTree(folders, repos));
    expect(buildScopes(folders, repos)).toBe(buildScopes(folders, repos));
    expect(buildScopes([...folders], repos)).not.toBe(buildScopes(folders, repos));
  });

  it.each([
    ["item 2", "Item 10", -1],
    ["Équipe", "equipe", 0],
    ["b", "A", 1],
  ])("orders names %s and %s as %i", (a, b, sign) => {
    expect(Math.sign(compareNames(a, b))).toBe(sign);
  });
});

describe("preferred worktree", () => {
  const scopes = buildScopes([], [repo("gone", null, { missing: true }), repo("a"), repo("b")]);
  const scope = scopes.noWorkspace;
  const worktrees = {
    gone: [worktree("/gone/main")],
    a: [worktree("/a/main", { prunable: true }), worktree("/a/feature")],
    b: [worktree("/b/main")],
  };
  it.each([
    ["the remembered worktree when it is usable", "/b/main", "/b/main"],
    ["the first usable one when the remembered one is prunable", "/a/main", "/a/feature"],
    ["not one of a missing project", "/gone/main", "/a/feature"],
    ["the first usable one without a remembered one", null, "/a/feature"],
    ["the first usable one for a path of another scope", "/elsewhere", "/a/feature"],
  ])("%s", (_name, remembered, expected) => {
    expect(preferredWorktree(scope, worktrees, remembered)).toBe(expected);
  });
  it("is none when no project has a usable worktree", () => {
    expect(preferredWorktree(scope, { a: [worktree("/a/main", { prunable: true })] }, null)).toBeNull();
  });
});

describe("refresh order", () => {
  it("puts projects inside collapsed folders last, ending walks at cycles and unknown folders", () => {
    const folders = [
      folder("W"),
      folder("closed", "W", { collapsed: true }),
      folder("inner", "closed"),
      folder("loop1", "loop2"),
      folder("loop2", "loop1"),
    ];
    const repos = [repo("deep", "inner"), repo("top"), repo("lost", "nowhere"), repo("looped", "loop1"), repo("shut", "closed")];
    expect(refreshOrder(repos, folders).map((r) => r.id)).toEqual(["top", "lost", "looped", "deep", "shut"]);
  });
});
