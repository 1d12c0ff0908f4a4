// The project tree as the sidebar shows it: folders and projects arranged from the back end's flat
// lists, then cut into workspaces (top-level folders) holding groups (their child folders).
import type { Folder, Repo, WorktreeInfo } from "../ipc/types";

export type TreeNode =
  | { kind: "folder"; folder: Folder; children: TreeNode[] }
  | { kind: "repo"; repo: Repo };

export type ProjectTree = {
  /** The top level: folders by name, then the projects in back-end order. */
  roots: TreeNode[];
};

export type ScopeNode =
  | { kind: "group"; folder: Folder; repos: Repo[] }
  | { kind: "repo"; repo: Repo };

/** A workspace (a top-level folder), or "No workspace" (id null) for the top-level projects. */
export type Scope = {
  id: string | null;
  folder: Folder | null;
  /** Groups first, then the workspace's own projects. */
  nodes: ScopeNode[];
  /** Every project below the workspace, in the order the sidebar lists them. */
  repos: Repo[];
  /** The workspace itself and every folder below it that mirrors a directory. */
  linkedRoots: Folder[];
};

export type Scopes = {
  /** The scopes offered: every workspace, then "No workspace" when it has projects or is alone. */
  listed: Scope[];
  /** "No workspace", which can always be looked up. */
  noWorkspace: Scope;
  /** Project id to the id of its workspace (null for "No workspace"). */
  workspaceOf: Map<string, string | null>;
};

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** Name order of folders: case and accents ignored, digit runs compared as numbers. */
export function compareNames(a: string, b: string): number {
  return collator.compare(a, b);
}

export function isLinkedRoot(folder: Folder): boolean {
  return folder.sourcePath !== null && folder.linkedRootId === folder.id;
}

/** A folder a linked root made; its collapse lives only in the front end. */
export function isLinkedChild(folder: Folder): boolean {
  return folder.linkedRootId !== null && folder.linkedRootId !== folder.id;
}

function memoByIdentity<A extends object, B extends object, R>(build: (a: A, b: B) => R): (a: A, b: B) => R {
  let lastA: A | null = null;
  let lastB: B | null = null;
  let last: R | null = null;
  return (a, b) => {
    if (a !== lastA || b !== lastB || last === null) {
      last = build(a, b);
      lastA = a;
      lastB = b;
    }
    return last;
  };
}

function arrangeTree(folders: Folder[], repos: Repo[]): ProjectTree {
  const known = new Map(folders.map((folder) => [folder.id, folder]));
  const effectiveParent = (folder: Folder) => (folder.parentId !== null && known.has(folder.parentId) ? folder.parentId : null);
  const childFolders = new Map<string | null, Folder[]>();
  for (const folder of folders) {
    const parent = effectiveParent(folder);
    const list = childFolders.get(parent) ?? [];
    list.push(folder);
    childFolders.set(parent, list);
  }
  // Walk down from the top; a folder in a parent cycle (and everything below it) is never reached.
  const reached = new Set<string>();
  const pending = [...(childFolders.get(null) ?? [])];
  while (pending.length > 0) {
    const folder = pending.pop() as Folder;
    if (reached.has(folder.id)) continue;
    reached.add(folder.id);
    pending.push(...(childFolders.get(folder.id) ?? []));
  }
  const reposIn = new Map<string | null, Repo[]>();
  for (const repo of repos) {
    const place = repo.folderId !== null && reached.has(repo.folderId) ? repo.folderId : null;
    const list = reposIn.get(place) ?? [];
    list.push(repo);
    reposIn.set(place, list);
  }
  const byName = (list: Folder[]) => [...list].sort((a, b) => compareNames(a.name, b.name));
  const level = (folderList: Folder[], repoList: Repo[], build: (folder: Folder) => TreeNode): TreeNode[] => [
    ...byName(folderList).map(build),
    ...repoList.map((repo): TreeNode => ({ kind: "repo", repo })),
  ];
  const buildFolder = (folder: Folder): TreeNode => ({
    kind: "folder",
    folder,
    children: level(childFolders.get(folder.id) ?? [], reposIn.get(folder.id) ?? [], buildFolder),
  });
  // Folders never reached stand at the top, empty: their projects went to the top level above.
  const unreached = folders.filter((folder) => !reached.has(folder.id));
  const roots = level(
    [...(childFolders.get(null) ?? []), ...unreached],
    reposIn.get(null) ?? [],
    (folder) => (reached.has(folder.id) ? buildFolder(folder) : { kind: "folder", folder, children: [] }),
  );
  return { roots };
}

/** The tree of the given lists; the same two lists give the same tree object. */
export const buildTree = memoByIdentity(arrangeTree);

/** Every project below a folder node, nested folders flattened in tree order. */
function flattenRepos(nodes: TreeNode[]): Repo[] {
  return nodes.flatMap((node) => (node.kind === "repo" ? [node.repo] : flattenRepos(node.children)));
}

function linkedRootsOf(node: TreeNode): Folder[] {
  if (node.kind === "repo") return [];
  const own = isLinkedRoot(node.folder) ? [node.folder] : [];
  return [...own, ...node.children.flatMap(linkedRootsOf)];
}

function arrangeScopes(folders: Folder[], repos: Repo[]): Scopes {
  const tree = buildTree(folders, repos);
  const workspaceOf = new Map<string, string | null>();
  const workspaces: Scope[] = [];
  const topRepos: Repo[] = [];
  for (const root of tree.roots) {
    if (root.kind === "repo") {
      topRepos.push(root.repo);
      workspaceOf.set(root.repo.id, null);
      continue;
    }
    const nodes: ScopeNode[] = root.children.map((child) =>
      child.kind === "repo" ? child : { kind: "group", folder: child.folder, repos: flattenRepos(child.children) },
    );
    const scopeRepos = flattenRepos(root.children);
    for (const repo of scopeRepos) workspaceOf.set(repo.id, root.folder.id);
    workspaces.push({ id: root.folder.id, folder: root.folder, nodes, repos: scopeRepos, linkedRoots: linkedRootsOf(root) });
  }
  const noWorkspace: Scope = {
    id: null,
    folder: null,
    nodes: topRepos.map((repo) => ({ kind: "repo", repo })),
    repos: topRepos,
    linkedRoots: [],
  };
  const listed = topRepos.length > 0 || workspaces.length === 0 ? [...workspaces, noWorkspace] : workspaces;
  return { listed, noWorkspace, workspaceOf };
}

/** The workspace view of the tree; the same two lists give the same object. */
export const buildScopes = memoByIdentity(arrangeScopes);

export function findScope(scopes: Scopes, id: string | null): Scope | null {
  if (id === null) return scopes.noWorkspace;
  return scopes.listed.find((scope) => scope.id === id) ?? null;
}

/**
 * The worktree a scope shows: the remembered one when a present project of the scope still has it
 * (and its folder exists), else the first usable worktree of the first present project having one.
 */
export function preferredWorktree(
  scope: Scope,
  worktrees: Readonly<Record<string, WorktreeInfo[]>>,
  remembered: string | null,
): string | null {
  const present = scope.repos.filter((repo) => !repo.missing);
  if (remembered !== null) {
    const found = present.some((repo) => (worktrees[repo.id] ?? []).some((w) => w.path === remembered && !w.prunable));
    if (found) return remembered;
  }
  for (const repo of present) {
    const usable = (worktrees[repo.id] ?? []).find((w) => !w.prunable);
    if (usable) return usable.path;
  }
  return null;
}

/** The project whose worktree list holds the path. */
export function ownerOfWorktree(
  repos: Repo[],
  worktrees: Readonly<Record<string, WorktreeInfo[]>>,
  path: string,
): Repo | null {
  return repos.find((repo) => (worktrees[repo.id] ?? []).some((w) => w.path === path)) ?? null;
}

/** Whether a folder with `collapsed` set is met walking up from the project's folder. */
export function isInsideCollapsedFolder(repo: Repo, folders: Folder[]): boolean {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  let id = repo.folderId;
  for (let steps = 0; id !== null && steps <= folders.length; steps++) {
    const folder = byId.get(id);
    if (!folder) return false;
    if (folder.collapsed) return true;
    id = folder.parentId;
  }
  return false;
}

/** Projects outside collapsed folders first, then those inside one; each part in back-end order. */
export function refreshOrder(repos: Repo[], folders: Folder[]): Repo[] {
  const inside = new Set(repos.filter((repo) => isInsideCollapsedFolder(repo, folders)).map((repo) => repo.id));
  return [...repos.filter((repo) => !inside.has(repo.id)), ...repos.filter((repo) => inside.has(repo.id))];
}
