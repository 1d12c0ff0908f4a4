// The file tree as a flat list of rows: the lazily listed tree of the directory store, or a tree
// built from a list of paths (search matches, changed files).
import type { ChangedFile, FileEntry } from "../ipc/types";

export type DirectoryStatus = "loading" | "ready" | "error";

export type DirectoryState = {
  status: DirectoryStatus;
  entries: FileEntry[];
  truncated: boolean;
  error: string | null;
};

export type TreeListing = {
  directories: Record<string, DirectoryState>;
  expanded: Record<string, true>;
};

export type EntryRow = {
  kind: "entry";
  path: string;
  name: string;
  depth: number;
  directory: boolean;
  symlink: boolean;
  ignored: boolean;
  expanded: boolean;
  loading: boolean;
};

export type NoteRow = { kind: "note"; key: string; depth: number; note: "truncated" | "error" | "empty"; message: string | null };

export type TreeRow = EntryRow | NoteRow;

export type Visibility = { showIgnored: boolean; showHidden: boolean };

export const joinPath = (directory: string, name: string) => (directory === "" ? name : `${directory}/${name}`);

export const parentOf = (path: string) => {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
};

export const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** Every directory above a path, outermost first ("" excluded). */
export function ancestorsOf(path: string): string[] {
  const parts = path.split("/");
  return parts.slice(0, -1).map((_, index) => parts.slice(0, index + 1).join("/"));
}

const visible = (entry: FileEntry, visibility: Visibility) =>
  (visibility.showIgnored || !entry.ignored) && (visibility.showHidden || !entry.name.startsWith("."));

/** The listed tree: each expanded directory's visible entries below it, then its notes. */
export function flattenListing(listing: TreeListing, visibility: Visibility): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (directory: string, depth: number) => {
    const state = listing.directories[directory];
    if (!state) return;
    const shown = state.entries.filter((entry) => visible(entry, visibility));
    for (const entry of shown) {
      const path = joinPath(directory, entry.name);
      const isDirectory = entry.kind === "directory";
      const expanded = isDirectory && listing.expanded[path] === true;
      const child = listing.directories[path];
      rows.push({
        kind: "entry",
        path,
        name: entry.name,
        depth,
        directory: isDirectory,
        symlink: entry.symlink,
        ignored: entry.ignored,
        expanded,
        loading: expanded && child?.status === "loading",
      });
      if (expanded) walk(path, depth + 1);
    }
    if (state.truncated) rows.push({ kind: "note", key: `${directory}\0truncated`, depth, note: "truncated", message: null });
    if (state.status === "error") rows.push({ kind: "note", key: `${directory}\0error`, depth, note: "error", message: state.error });
    else if (state.status === "ready" && shown.length === 0) rows.push({ kind: "note", key: `${directory}\0empty`, depth, note: "empty", message: null });
  };
  walk("", 0);
  return rows;
}

type PathNode = { name: string; path: string; ignored: boolean; children: Map<string, PathNode> | null };

const byName = (a: PathNode, b: PathNode) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0);

/** A tree of the given paths, directories first, each level sorted by name, open unless collapsed. */
export function pathListRows(paths: readonly { path: string; ignored: boolean }[], collapsed: ReadonlySet<string>): EntryRow[] {
  const root: PathNode = { name: "", path: "", ignored: false, children: new Map() };
  for (const { path, ignored } of paths) {
    let node = root;
    const parts = path.split("/");
    parts.forEach((part, index) => {
      const last = index === parts.length - 1;
      const children = node.children!;
      let child = children.get(part);
      if (!child) {
        child = { name: part, path: parts.slice(0, index + 1).join("/"), ignored: last && ignored, children: last ? null : new Map() };
        children.set(part, child);
      } else if (!last && child.children === null) {
        child.children = new Map();
      }
      node = child;
    });
  }
  const rows: EntryRow[] = [];
  const walk = (node: PathNode, depth: number) => {
    const children = [...node.children!.values()];
    const directories = children.filter((child) => child.children !== null).sort(byName);
    const files = children.filter((child) => child.children === null).sort(byName);
    for (const child of [...directories, ...files]) {
      const directory = child.children !== null;
      const expanded = directory && !collapsed.has(child.path);
      rows.push({ kind: "entry", path: child.path, name: child.name, depth, directory, symlink: false, ignored: child.ignored, expanded, loading: false });
      if (expanded) walk(child, depth + 1);
    }
  };
  walk(root, 0);
  return rows;
}

const isDeletion = (file: ChangedFile) =>
  file.unstaged === "deleted" || (file.staged === "deleted" && file.unstaged === null);

const hasHiddenSegment = (path: string) => path.split("/").some((segment) => segment.startsWith("."));

/** Changed files the tree can show: deletions left out, and hidden paths while hidden files are not shown. */
export function changedPaths(files: readonly ChangedFile[], showHidden: boolean): ChangedFile[] {
  return files.filter((file) => !isDeletion(file) && (showHidden || !hasHiddenSegment(file.path)));
}

export function untrackedPaths(files: readonly ChangedFile[], showHidden: boolean): ChangedFile[] {
  return changedPaths(files, showHidden).filter((file) => file.unstaged === "untracked");
}

/** Directories holding at least one of the changed files. */
export function changedDirectories(files: readonly ChangedFile[]): Set<string> {
  const directories = new Set<string>();
  for (const file of files) for (const ancestor of ancestorsOf(file.path)) directories.add(ancestor);
  return directories;
}
