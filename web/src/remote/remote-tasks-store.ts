// Background tasks that open, clone or create projects and worktrees on an SSH host. A task
// prepares until its checkout is answered; a failed one stays, with its sentence, until it is
// retried or dismissed. One task runs per key, so a second start while one prepares does nothing.
import { create } from "zustand";
import type { RemoteWorkspace } from "../bindings/commands";
import { useWorkspaceStore } from "../stores/workspace-store";
import { useHostsStore } from "./hosts-store";
import { remoteCall, remoteCommands } from "./remote-api";

export type RemoteTaskRequest =
  | { kind: "worktree"; hostId: string; repoId: string; name: string; base: string }
  | { kind: "import"; hostId: string; path: string; scopeId: string | null }
  | { kind: "clone"; hostId: string; url: string; scopeId: string | null };

export type RemoteTask = { id: number; request: RemoteTaskRequest; status: "preparing" | "failed"; error: string | null };

export const HOST_GONE = "This host is no longer registered in Vesk.";

type RemoteTasksState = {
  tasks: RemoteTask[];
  start(request: RemoteTaskRequest): void;
  retry(id: number): void;
  dismiss(id: number): void;
};

/** The key that makes two requests the same task. */
export function taskKey(request: RemoteTaskRequest): string {
  switch (request.kind) {
    case "worktree":
      return JSON.stringify([request.kind, request.hostId, request.repoId, request.name]);
    case "clone":
      return JSON.stringify([request.kind, request.hostId, request.url]);
    case "import":
      return JSON.stringify([request.kind, request.hostId, request.path]);
  }
}

/** What a task row shows as its name. */
export function taskDisplayName(request: RemoteTaskRequest): string {
  if (request.kind === "worktree") return request.name;
  const address = request.kind === "clone" ? request.url : request.path;
  const cut = address.search(/[?#]/);
  const segments = (cut < 0 ? address : address.slice(0, cut)).split("/").filter((segment) => segment !== "");
  const last = (segments.at(-1) ?? "").replace(/\.git$/, "");
  return last || "Repository";
}

function run(request: RemoteTaskRequest): Promise<RemoteWorkspace> {
  switch (request.kind) {
    case "worktree":
      return remoteCall(remoteCommands.createWorktree(request.repoId, request.hostId, request.base, request.name));
    case "import":
      return remoteCall(remoteCommands.projectImport(request.hostId, request.path, request.scopeId));
    case "clone":
      return remoteCall(remoteCommands.projectClone(request.hostId, request.url, request.scopeId));
  }
}

let nextId = 1;

export const useRemoteTasksStore = create<RemoteTasksState>((set, get) => {
  const update = (id: number, change: Partial<RemoteTask>) =>
    set({ tasks: get().tasks.map((task) => (task.id === id ? { ...task, ...change } : task)) });

  async function execute(task: RemoteTask) {
    try {
      const checkout = await run(task.request);
      if (checkout.hostId !== task.request.hostId || !useHostsStore.getState().recordCheckout(checkout)) {
        throw new Error(HOST_GONE);
      }
      const workspace = useWorkspaceStore.getState();
      if (task.request.kind === "worktree") await workspace.refreshWorktrees(task.request.repoId);
      else {
        await workspace.refreshStructure();
        await workspace.refreshAll();
      }
      set({ tasks: get().tasks.filter((entry) => entry.id !== task.id) });
    } catch (error) {
      update(task.id, { status: "failed", error: error instanceof Error ? error.message : String(error) });
    }
  }

  function begin(request: RemoteTaskRequest) {
    const key = taskKey(request);
    if (get().tasks.some((task) => task.status === "preparing" && taskKey(task.request) === key)) return;
    const task: RemoteTask = { id: nextId++, request, status: "preparing", error: null };
    set({ tasks: [...get().tasks.filter((entry) => taskKey(entry.request) !== key), task] });
    void execute(task);
  }

  return {
    tasks: [],
    start: begin,
    retry(id) {
      const task = get().tasks.find((entry) => entry.id === id);
      if (task?.status === "failed") begin(task.request);
    },
    dismiss(id) {
      set({ tasks: get().tasks.filter((task) => !(task.id === id && task.status === "failed")) });
    },
  };
});
