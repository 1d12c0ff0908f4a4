import { beforeEach, describe, expect, it } from "vitest";
import "../ipc/ipc-result";
import type { DirectoryListing, FileEntry } from "../ipc/types";
import { applyWorktreeChanged, useDirectoryStore } from "./directory-store";
import { rejection, ScriptedBackend } from "./testing/scripted-backend";
import { FOCUS_REFRESH_MS, refreshOnFocus } from "./tree-wiring";

const W = "/repo";
const entry = (name: string, kind: FileEntry["kind"] = "file"): FileEntry => ({ name, kind, symlink: false, ignored: false });

/** A worktree on disk as folder -> listing; a folder that is not there answers pathNotFound. */
function worktree(folders: Record<string, FileEntry[]>) {
  const backend = new ScriptedBackend().on("list_directory", (args) => {
    const listing = folders[args.relativePath as string];
    if (!listing) throw rejection("pathNotFound");
    return { entries: listing, truncated: false } satisfies DirectoryListing;
  });
  return { backend, folders };
}

const tree = () => useDirectoryStore.getState().trees[W];

beforeEach(() => {
  useDirectoryStore.setState({ trees: {}, reveals: {}, createRequest: null });
});

describe("directory store", () => {
  it("toggles a folder open with its listing and closed again", async () => {
    const { backend } = worktree({ "": [entry("src", "directory")], src: [entry("a.ts")] });
    const store = useDirectoryStore.getState();
    await store.load(W, "");
    await store.toggle(W, "src");
    expect(tree().expanded).toEqual({ src: true });
    expect(tree().directories.src.entries.map((e) => e.name)).toEqual(["a.ts"]);
    await store.toggle(W, "src");
    await store.toggle(W, "src");
    expect(backend.callsOf("list_directory").map((a) => a.relativePath)).toEqual(["", "src"]);
  });

  it("keeps the same listing object when a reload answers the same", async () => {
    worktree({ "": [entry("a.txt")] });
    await useDirectoryStore.getState().load(W, "");
    const before = tree().directories[""];
    await useDirectoryStore.getState().load(W, "");
    expect(tree().directories[""]).toBe(before);
  });

  it("drops a folder that disappeared, with its expanded flag, and keeps old entries on other errors", async () => {
    const { backend, folders } = worktree({ "": [entry("gone", "directory"), entry("locked", "directory")], gone: [entry("x")], locked: [entry("y")] });
    const store = useDirectoryStore.getState();
    await store.load(W, "");
    await store.toggle(W, "gone");
    await store.toggle(W, "locked");
    delete folders.gone;
    backend.on("list_directory", (args) => {
      if (args.relativePath === "locked") throw rejection("fileSystem", "Permission denied");
      const listing = folders[args.relativePath as string];
      if (!listing) throw rejection("pathNotFound");
      return { entries: listing, truncated: false };
    });
    await store.refresh(W);
    expect(Object.keys(tree().directories).sort()).toEqual(["", "locked"]);
    expect(tree().expanded).toEqual({ locked: true });
    expect(tree().directories.locked).toEqual({ status: "error", entries: [entry("y")], truncated: false, error: "Permission denied" });
  });

  it("reveals a path: lists and expands its ancestors, selects it and counts the reveal", async () => {
    worktree({ "": [entry("a", "directory")], a: [entry("b", "directory")], "a/b": [entry("c.txt")] });
    await useDirectoryStore.getState().reveal(W, "a/b/c.txt");
    expect(tree().expanded).toEqual({ a: true, "a/b": true });
    expect(tree().selected).toBe("a/b/c.txt");
    expect(useDirectoryStore.getState().reveals[W]).toBe(1);
  });

  it.each([
    [{ directories: ["src", "never-listed"], everything: false }, ["src"]],
    [{ directories: [], everything: true }, ["", "src"]],
  ])("reloads the loaded folders a change report names: %j", async (report, reloaded) => {
    const { backend } = worktree({ "": [entry("src", "directory")], src: [] });
    await useDirectoryStore.getState().load(W, "");
    await useDirectoryStore.getState().toggle(W, "src");
    backend.calls.length = 0;
    await applyWorktreeChanged({ worktreePath: W, git: false, ...report });
    await applyWorktreeChanged({ worktreePath: "/other", git: false, directories: [""], everything: true });
    expect(backend.callsOf("list_directory").map((a) => a.relativePath).sort()).toEqual(reloaded);
  });

  it("refreshes the tree on focus at most once every 2,000 ms", async () => {
    const { backend } = worktree({ "": [] });
    await useDirectoryStore.getState().load(W, "");
    backend.calls.length = 0;
    const start = 1_000_000;
    expect(refreshOnFocus(W, start)).toBe(true);
    expect(refreshOnFocus(W, start + 1000)).toBe(false);
    expect(refreshOnFocus(W, start + FOCUS_REFRESH_MS)).toBe(true);
    expect(backend.callsOf("list_directory")).toHaveLength(2);
  });
});
