// An in-memory stand-in for the workspace commands, for the store tests: it keeps projects, folders
// and worktree lists, records every call, and can reject a command the next time it is called.
import type { Folder, IpcError, Repo, WorktreeInfo } from "../ipc/types";

type Handler = (args: Record<string, unknown>) => unknown;

export class FakeWorkspaceBackend {
  repos: Repo[] = [];
  folders: Folder[] = [];
  worktrees: Record<string, WorktreeInfo[]> = {};
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private failures = new Map<string, IpcError[]>();
  private nextId = 1;

  /** The next call of `cmd` rejects with this error. */
  failNext(cmd: string, error: IpcError): void {
    this.failures.set(cmd, [...(this.failures.get(cmd) ?? []), error]);
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  readonly invoke = async (cmd: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    this.calls.push({ cmd, args });
    const failure = this.failures.get(cmd)?.shift();
    if (failure) throw failure;
    const handler = this.handlers[cmd];
    if (!handler) throw { kind: "internal", message: `unknown command ${cmd}` } satisfies IpcError;
    return structuredClone(handler(args));
  };

  private handlers: Record<string, Handler> = {
    list_repos: () => this.repos,
    list_folders: () => this.folders,
    list_worktrees: ({ repoId }) => this.worktrees[repoId as string] ?? [],
    add_repo: ({ path, folderId }) => {
      const added: Repo = {
        id: `r${this.nextId++}`,
        name: String(path).split("/").pop() ?? "",
        path: String(path),
        folderId: folderId as string | null,
        linkedRootId: null,
        missing: false,
      };
      this.repos.push(added);
      return added;
    },
    remove_repo: ({ repoId }) => {
      this.repos = this.repos.filter((r) => r.id !== repoId);
      return null;
    },
    move_repo: ({ repoId, folderId }) => {
      this.repos = this.repos.map((r) => (r.id === repoId ? { ...r, folderId: folderId as string | null } : r));
      return null;
    },
    create_folder: ({ name, parentId, sourcePath }) => {
      const created: Folder = {
        id: `f${this.nextId++}`,
        name: String(name),
        parentId: parentId as string | null,
        collapsed: false,
        sourcePath: sourcePath as string | null,
        linkedRootId: null,
        missing: false,
      };
      this.folders.push(created);
      return created;
    },
    set_folder_collapsed: ({ folderId, collapsed }) => {
      this.folders = this.folders.map((f) => (f.id === folderId ? { ...f, collapsed: Boolean(collapsed) } : f));
      return null;
    },
    create_worktree: ({ repoId, name }) => {
      const path = `/wt/${String(name).trim()}`;
      const created: WorktreeInfo = {
        path,
        name: String(name).trim(),
        branch: String(name).trim(),
        head: "0123456789abcdef",
        baseRef: null,
        isMain: false,
        locked: false,
        prunable: false,
      };
      this.worktrees[repoId as string] = [...(this.worktrees[repoId as string] ?? []), created];
      return created;
    },
    remove_worktree: ({ repoId, worktreePath }) => {
      this.worktrees[repoId as string] = (this.worktrees[repoId as string] ?? []).filter((w) => w.path !== worktreePath);
      return { branch: null, branchDeleted: true, branchKeptReason: null };
    },
  };
}

/** A local storage that lives in memory. */
export function memoryStorage(initial: Record<string, string> = {}): Storage {
  const items = new Map(Object.entries(initial));
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}
