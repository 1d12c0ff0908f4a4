import { beforeEach, describe, expect, it } from "vitest";
import "../ipc/ipc-result";
import { useChangesStore } from "../changes/changes-store";
import { useEditorStore } from "../editor/editor-store";
import { useDirectoryStore } from "./directory-store";
import { createPath, deleteFile, renameFile } from "./file-actions";
import { ScriptedBackend, settle } from "./testing/scripted-backend";

const W = "/repo";

/** A worktree of files by path; listings are derived from the paths. */
function worktree(paths: string[]) {
  const files = new Set(paths);
  const backend = new ScriptedBackend()
    .on("read_file", ({ relativePath }) => ({ content: `text of ${relativePath}`, hash: "h" }))
    .on("list_directory", ({ relativePath }) => {
      const prefix = relativePath === "" ? "" : `${relativePath}/`;
      const names = new Map<string, "file" | "directory">();
      for (const path of files) {
        if (!path.startsWith(prefix)) continue;
        const [name, ...rest] = path.slice(prefix.length).split("/");
        names.set(name, rest.length > 0 ? "directory" : "file");
      }
      return { entries: [...names].map(([name, kind]) => ({ name, kind, symlink: false, ignored: false })), truncated: false };
    })
    .on("create_worktree_path", ({ directory, name }) => {
      const path = directory === "" ? (name as string) : `${directory}/${name}`;
      files.add(path);
      return path;
    })
    .on("rename_worktree_file", ({ relativePath, name }) => {
      const path = relativePath as string;
      const renamed = path.includes("/") ? `${path.slice(0, path.lastIndexOf("/"))}/${name}` : (name as string);
      files.delete(path);
      files.add(renamed);
      return renamed;
    })
    .on("delete_worktree_file", ({ relativePath }) => {
      files.delete(relativePath as string);
      return null;
    })
    .on("refresh_changes", () => null);
  return { backend, files };
}

const editor = () => useEditorStore.getState();
const tabPaths = () => (editor().files[W] ?? []).map((tab) => tab.path);

beforeEach(() => {
  useEditorStore.setState({ files: {}, activeFile: {} });
  useDirectoryStore.setState({ trees: {}, reveals: {}, createRequest: null });
  useChangesStore.setState({ byWorktree: {} });
});

describe("file actions", () => {
  it("creates a file inside a folder: revealed in the tree and open for editing", async () => {
    worktree(["src/a.ts"]);
    expect(await createPath(W, "src", "b.ts", false)).toBe("src/b.ts");
    const tree = useDirectoryStore.getState().trees[W];
    expect(tree.selected).toBe("src/b.ts");
    expect(tree.expanded).toEqual({ src: true });
    expect(editor().files[W]).toMatchObject([{ path: "src/b.ts", preview: false }]);
  });

  it("a new folder opens no tab", async () => {
    worktree([]);
    await createPath(W, "", "docs", true);
    expect(tabPaths()).toEqual([]);
  });

  it("refuses to rename or delete a file with unsaved edits, sending no command", async () => {
    const { backend } = worktree(["a.txt"]);
    editor().open(W, "a.txt");
    await settle();
    editor().markDirty(W, "a.txt");
    await expect(renameFile(W, "a.txt", "b.txt")).rejects.toThrow("Save or close the file before renaming it.");
    await expect(deleteFile(W, "a.txt")).rejects.toThrow("Save or close the file before deleting it.");
    expect(backend.callsOf("rename_worktree_file")).toEqual([]);
    expect(backend.callsOf("delete_worktree_file")).toEqual([]);
  });

  it("a renamed open file moves its tab to the new path", async () => {
    worktree(["src/old.ts", "other.ts"]);
    editor().open(W, "other.ts");
    editor().open(W, "src/old.ts");
    await settle();
    expect(await renameFile(W, "src/old.ts", "new.ts")).toBe("src/new.ts");
    expect(tabPaths()).toEqual(["other.ts", "src/new.ts"]);
    expect(editor().activeFile[W]).toBe("src/new.ts");
    expect(useDirectoryStore.getState().trees[W].selected).toBe("src/new.ts");
  });

  it("deleting closes the file's tabs but not its commit views, and clears its selection", async () => {
    const { backend } = worktree(["a.txt", "b.txt"]);
    editor().open(W, "a.txt");
    editor().open(W, "review:a.txt", { view: "diff", reviewPath: "a.txt" });
    editor().open(W, "commit:1234567:a.txt", { commit: { hash: "1234567", path: "a.txt" } });
    editor().open(W, "b.txt");
    useDirectoryStore.getState().select(W, "a.txt");
    await deleteFile(W, "a.txt");
    expect(tabPaths()).toEqual(["commit:1234567:a.txt", "b.txt"]);
    expect(useDirectoryStore.getState().trees[W].selected).toBeNull();
    await settle();
    expect(backend.callsOf("refresh_changes")).toEqual([{ worktreePath: W }]);
  });
});
