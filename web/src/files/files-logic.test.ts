import { describe, expect, it } from "vitest";
import type { ChangedFile, FileEntry } from "../ipc/types";
import { fileIconCategory, folderIconCategory } from "./file-icons";
import { cdCommand, quotePathForShell, UNSAFE_PATH_MESSAGE } from "./path-quoting";
import { changedDirectories, changedPaths, flattenListing, pathListRows, untrackedPaths, type TreeListing } from "./tree-rows";

describe("quotePathForShell", () => {
  it.each([
    ["src/main.ts", "src/main.ts"],
    ["a@b%c+d=e:f,g.h/-i_j", "a@b%c+d=e:f,g.h/-i_j"],
    ["my file.txt", "'my file.txt'"],
    ["it's here", "'it'\\''s here'"],
    ["$(rm -rf ~)", "'$(rm -rf ~)'"],
    ["naïve.txt", "'naïve.txt'"],
  ])("%s -> %s", (path, quoted) => {
    expect(quotePathForShell(path)).toBe(quoted);
  });

  it.each(["a\nb", "tab\there", "del\u007f"])("refuses control characters in %j", (path) => {
    expect(() => quotePathForShell(path)).toThrow(UNSAFE_PATH_MESSAGE);
  });

  it("prefixes the folder with ./ before quoting", () => {
    expect(cdCommand("src/app")).toBe("cd ./src/app");
    expect(cdCommand("-rf dir")).toBe("cd './-rf dir'");
  });
});

describe("file icons", () => {
  it.each([
    ["Cargo.toml", "package"],
    ["go.sum", "lockfile"],
    ["yarn.lock", "lockfile"],
    ["Dockerfile", "docker"],
    ["Dockerfile.prod", "docker"],
    ["docker-compose.yml", "docker"],
    ["CMakeLists.txt", "build"],
    [".gitignore", "git"],
    [".env", "secret"],
    [".env.local", "secret"],
    ["README.md", "readme"],
    ["LICENSE-MIT", "license"],
    ["vite.config.ts", "config"],
    ["main.cpp", "code"],
    ["run.sh", "terminal"],
    ["data.jsonl", "data"],
    ["notes.md", "text"],
    ["photo.JPG", "image"],
    ["server.pem", "secret"],
    ["fix.patch", "git"],
    [".prettierrc", "config"],
    [".npmignore2", "config"],
    [".foo.unknownext", "file"],
    ["Makefile2", "file"],
  ])("%s -> %s", (name, category) => {
    expect(fileIconCategory(name)).toBe(category);
  });

  it.each([
    [".github", "gitFolder"],
    [".VSCode", "settingsFolder"],
    ["src", "folder"],
  ])("folder %s -> %s", (name, category) => {
    expect(folderIconCategory(name)).toBe(category);
  });
});

const file = (name: string, extra: Partial<FileEntry> = {}): FileEntry => ({ name, kind: "file", symlink: false, ignored: false, ...extra });
const dir = (name: string, extra: Partial<FileEntry> = {}): FileEntry => ({ name, kind: "directory", symlink: false, ignored: false, ...extra });
const ready = (entries: FileEntry[], truncated = false) => ({ status: "ready" as const, entries, truncated, error: null });

describe("flattenListing", () => {
  const listing: TreeListing = {
    directories: {
      "": ready([dir("src"), dir("build", { ignored: true }), dir("empty"), file(".env"), file("a.txt")], true),
      src: { status: "loading", entries: [file("main.ts")], truncated: false, error: null },
      empty: ready([file(".hidden")]),
      build: { status: "error", entries: [], truncated: false, error: "denied" },
    },
    expanded: { src: true, empty: true, build: true },
  };
  const summary = (rows: ReturnType<typeof flattenListing>) =>
    rows.map((row) => (row.kind === "entry" ? `${"  ".repeat(row.depth)}${row.name}${row.loading ? " …" : ""}` : `${"  ".repeat(row.depth)}[${row.note}${row.message ? `: ${row.message}` : ""}]`));

  it.each([
    [{ showIgnored: false, showHidden: true }, ["src …", "  main.ts", "empty", "  .hidden", ".env", "a.txt", "[truncated]"]],
    [{ showIgnored: false, showHidden: false }, ["src …", "  main.ts", "empty", "  [empty]", "a.txt", "[truncated]"]],
    [
      { showIgnored: true, showHidden: true },
      ["src …", "  main.ts", "build", "  [error: denied]", "empty", "  .hidden", ".env", "a.txt", "[truncated]"],
    ],
  ])("with %j", (visibility, expected) => {
    expect(summary(flattenListing(listing, visibility))).toEqual(expected);
  });
});

describe("pathListRows", () => {
  it("builds open directories first, each level sorted, with collapses kept", () => {
    const paths = [
      { path: "z.txt", ignored: false },
      { path: "src/b.ts", ignored: false },
      { path: "src/lib/a.ts", ignored: true },
      { path: "a.txt", ignored: false },
      { path: "docs/x.md", ignored: false },
    ];
    const rows = pathListRows(paths, new Set(["docs"]));
    expect(rows.map((row) => `${row.depth}:${row.name}${row.directory ? "/" : ""}${row.expanded ? "+" : ""}${row.ignored ? "!" : ""}`)).toEqual([
      "0:docs/",
      "0:src/+",
      "1:lib/+",
      "2:a.ts!",
      "1:b.ts",
      "0:a.txt",
      "0:z.txt",
    ]);
  });
});

describe("changed and untracked paths", () => {
  const change = (path: string, staged: ChangedFile["staged"], unstaged: ChangedFile["unstaged"]): ChangedFile => ({
    path,
    originalPath: null,
    staged,
    unstaged,
    stagedLines: null,
    unstagedLines: null,
  });
  const files = [
    change("src/a.ts", "modified", null),
    change("gone.txt", null, "deleted"),
    change("staged-gone.txt", "deleted", null),
    change("readded.txt", "deleted", "untracked"),
    change(".env", null, "modified"),
    change("conf/.secret/key", null, "untracked"),
    change("new.txt", null, "untracked"),
  ];

  it.each([
    [true, ["src/a.ts", "readded.txt", ".env", "conf/.secret/key", "new.txt"], ["readded.txt", "conf/.secret/key", "new.txt"]],
    [false, ["src/a.ts", "readded.txt", "new.txt"], ["readded.txt", "new.txt"]],
  ])("with hidden files shown %s", (showHidden, changed, untracked) => {
    expect(changedPaths(files, showHidden).map((f) => f.path)).toEqual(changed);
    expect(untrackedPaths(files, showHidden).map((f) => f.path)).toEqual(untracked);
  });

  it("marks every directory above a changed file", () => {
    expect([...changedDirectories([change("a/b/c.txt", "added", null)])]).toEqual(["a", "a/b"]);
  });
});
