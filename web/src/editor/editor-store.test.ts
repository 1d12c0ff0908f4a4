import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../ipc/ipc-result";
import { rejection, ScriptedBackend, settle } from "../files/testing/scripted-backend";
import { useChangesStore } from "../changes/changes-store";
import { useTerminalStore } from "../stores/terminal-store";
import { AUTOSAVE_DELAY_MS, SAVE_RETRY_MS, flushAutosave, saveAndReport, scheduleAutosave } from "./autosave";
import { documentId, liveTexts } from "./document-registry";
import { activeTabOf, openReviewDiff, useEditorStore } from "./editor-store";

const W = "/repo";

/** A worktree of text files: reads answer the content with a hash that changes with every write. */
function disk(files: Record<string, string>) {
  let version = 0;
  const hashes: Record<string, string> = Object.fromEntries(Object.keys(files).map((path) => [path, `h${version}`]));
  const backend = new ScriptedBackend()
    .on("read_file", ({ relativePath }) => {
      const path = relativePath as string;
      if (!(path in files)) throw rejection("pathNotFound", "No such file");
      return { content: files[path], hash: hashes[path] };
    })
    .on("write_file", ({ relativePath, content, expectedHash }) => {
      const path = relativePath as string;
      if (expectedHash !== null && expectedHash !== hashes[path]) throw rejection("fileChanged", "The file changed on disk.");
      files[path] = content as string;
      hashes[path] = `h${++version}`;
      return { content: "", hash: hashes[path] };
    })
    .on("refresh_changes", () => null);
  /** Another program writes the file. */
  const touch = (path: string, content: string) => {
    files[path] = content;
    hashes[path] = `h${++version}`;
  };
  return { backend, files, touch };
}

const state = () => useEditorStore.getState();
const tabs = () => (state().files[W] ?? []).map((tab) => `${tab.path}${tab.preview ? "~" : ""}`);

beforeEach(() => {
  useEditorStore.setState({ files: {}, activeFile: {} });
  useChangesStore.setState({ byWorktree: {} });
  liveTexts.clear();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("editor tabs", () => {
  it("replaces a preview with the next preview in place, and pins it when opened for editing", async () => {
    disk({ "a.ts": "a", "b.ts": "b", "c.ts": "c", "d.ts": "d" });
    state().open(W, "a.ts");
    state().open(W, "b.ts", { preview: true });
    state().open(W, "c.ts");
    state().open(W, "d.ts", { preview: true });
    expect(tabs()).toEqual(["a.ts", "d.ts~", "c.ts"]);
    state().open(W, "d.ts");
    expect(tabs()).toEqual(["a.ts", "d.ts", "c.ts"]);
    state().open(W, "b.ts", { preview: true });
    expect(tabs()).toEqual(["a.ts", "d.ts", "c.ts", "b.ts~"]);
    state().markDirty(W, "b.ts");
    expect(tabs()).toEqual(["a.ts", "d.ts", "c.ts", "b.ts"]);
  });

  it.each([
    ["the middle of three", ["a", "b", "c"], "b", "b", ["a", "c"], "c"],
    ["the last of three", ["a", "b", "c"], "c", "c", ["a", "b"], "b"],
    ["an inactive tab", ["a", "b", "c"], "c", "a", ["b", "c"], "c"],
    ["the only tab", ["a"], "a", "a", [], null],
  ])("closing %s", async (_name, open, active, closed, left, nowActive) => {
    disk(Object.fromEntries(open.map((p) => [p, p])));
    for (const path of open) state().open(W, path);
    state().show(W, active);
    state().close(W, closed);
    expect(tabs()).toEqual(left);
    expect(state().activeFile[W]).toBe(nowActive);
  });

  it("steps back to the terminal when the worktree's active terminal changes, and only then", async () => {
    disk({ "a.ts": "a" });
    const other = "/other";
    useTerminalStore.setState({ activeByWorktree: { [W]: "t1" } });
    state().open(W, "a.ts");
    state().show(other, "b.ts");
    useTerminalStore.getState().setActive(W, "t1");
    expect(state().activeFile[W]).toBe("a.ts");
    useTerminalStore.getState().setActive(W, "t2");
    expect(state().activeFile[W]).toBeNull();
    expect(state().activeFile[other]).toBe("b.ts");
    expect(tabs()).toEqual(["a.ts"]);
  });

  it("reads text once, and commit and review tabs not at all", async () => {
    const { backend } = disk({ "src/a.ts": "hello" });
    state().open(W, "src/a.ts");
    state().open(W, "src/a.ts", { view: "diff" });
    openReviewDiff(W, "src/a.ts", null);
    state().open(W, "commit:abcdef123:src/a.ts", { commit: { hash: "abcdef123", path: "src/a.ts" } });
    await settle();
    expect(backend.callsOf("read_file")).toHaveLength(1);
    const byPath = Object.fromEntries(state().files[W].map((tab) => [tab.path, tab]));
    expect(byPath["src/a.ts"]).toMatchObject({ text: "hello", hash: "h0", status: "ready", revision: 1, view: "diff" });
    expect(byPath["review:src/a.ts"]).toMatchObject({ name: "a.ts · Diff", reviewPath: "src/a.ts", view: "diff", status: "ready" });
    expect(byPath["commit:abcdef123:src/a.ts"]).toMatchObject({ name: "a.ts @ abcdef1", view: "diff", status: "ready" });
    expect(activeTabOf(state(), W)?.path).toBe("commit:abcdef123:src/a.ts");
  });

  it.each([
    ["fileTooLarge", "fileTooLarge"],
    ["binaryFile", "binaryFile"],
    ["pathNotFound", "pathNotFound"],
  ] as const)("keeps the kind of a failed read: %s", async (kind, expected) => {
    new ScriptedBackend().on("read_file", () => {
      throw rejection(kind, "nope");
    });
    state().open(W, "x.bin");
    await settle();
    expect(state().files[W][0]).toMatchObject({ status: "error", error: "nope", errorKind: expected });
  });

  it("sets the diff source from the change section the tab was opened from", () => {
    disk({ "a.ts": "" });
    state().open(W, "a.ts", { view: "diff", changeSection: "staged" });
    expect(state().files[W][0].diffSource).toEqual({ kind: "staged" });
    state().open(W, "a.ts", { changeSection: "untracked" });
    expect(state().files[W][0]).toMatchObject({ diffSource: { kind: "unstaged" }, changeSection: "untracked" });
    state().open(W, "a.ts", { view: "edit" });
    expect(state().files[W][0].changeSection).toBeNull();
  });
});

describe("saving", () => {
  it("answers conflict when the file changed on disk, and overwrites without an expected hash", async () => {
    const { backend, files, touch } = disk({ "a.txt": "one" });
    state().open(W, "a.txt");
    await settle();
    state().markDirty(W, "a.txt");
    touch("a.txt", "theirs");
    expect(await state().save(W, "a.txt", "mine")).toBe("conflict");
    expect(state().files[W][0]).toMatchObject({ conflict: true, saving: false, dirty: true });
    expect(await state().save(W, "a.txt", "mine", true)).toBe("saved");
    expect(backend.callsOf("write_file").map((a) => a.expectedHash)).toEqual(["h0", null]);
    expect(files["a.txt"]).toBe("mine");
    expect(state().files[W][0]).toMatchObject({ conflict: false, dirty: false });
  });

  it("reloads from disk, dropping the conflict and the edits", async () => {
    const { touch } = disk({ "a.txt": "one" });
    state().open(W, "a.txt");
    await settle();
    state().markDirty(W, "a.txt");
    touch("a.txt", "theirs");
    await state().save(W, "a.txt", "mine");
    await state().reload(W, "a.txt");
    expect(state().files[W][0]).toMatchObject({ text: "theirs", conflict: false, dirty: false, revision: 2 });
  });

  it("counts a save of a closed tab as saved and passes other failures on", async () => {
    const { backend } = disk({ "a.txt": "one" });
    expect(await state().save(W, "a.txt", "x")).toBe("saved");
    state().open(W, "a.txt");
    await settle();
    backend.on("write_file", () => {
      throw rejection("fileSystem", "Disk full");
    });
    await expect(state().save(W, "a.txt", "x")).rejects.toThrow("Disk full");
    expect(state().files[W][0].saving).toBe(false);
  });
});

describe("autosave", () => {
  it("saves once a second after the last edit and refreshes the change list", async () => {
    vi.useFakeTimers();
    const { backend, files } = disk({ "a.txt": "" });
    state().open(W, "a.txt");
    await vi.runAllTimersAsync();
    let text = "";
    for (const typed of ["h", "hi", "hi!"]) {
      text = typed;
      state().markDirty(W, "a.txt");
      scheduleAutosave(W, "a.txt", () => text);
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS / 2);
    }
    expect(backend.callsOf("write_file")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(backend.callsOf("write_file")).toHaveLength(1);
    expect(files["a.txt"]).toBe("hi!");
    expect(backend.callsOf("refresh_changes")).toEqual([{ worktreePath: W }]);
    expect(flushAutosave(W, "a.txt")).toBe(false);
  });

  it("retries during a running save with the newest text and keeps later edits unsaved until then", async () => {
    vi.useFakeTimers();
    const { backend, files } = disk({ "a.txt": "" });
    let release!: () => void;
    state().open(W, "a.txt");
    await vi.runAllTimersAsync();
    const write = backend["handlers"].get("write_file")!;
    backend.on("write_file", async (args) => {
      if (args.content === "first") await new Promise<void>((resolve) => (release = resolve));
      return write(args);
    });
    let text = "first";
    liveTexts.set(documentId(W, "a.txt"), () => text);
    state().markDirty(W, "a.txt");
    void saveAndReport(W, "a.txt", "first", false);
    await vi.advanceTimersByTimeAsync(0);
    text = "second";
    scheduleAutosave(W, "a.txt", () => text);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    text = "third";
    release();
    await vi.advanceTimersByTimeAsync(0);
    expect(state().files[W][0].dirty).toBe(true);
    await vi.advanceTimersByTimeAsync(SAVE_RETRY_MS);
    expect(backend.callsOf("write_file").map((a) => a.content)).toEqual(["first", "third"]);
    expect(files["a.txt"]).toBe("third");
    expect(state().files[W][0].dirty).toBe(false);
  });
});
