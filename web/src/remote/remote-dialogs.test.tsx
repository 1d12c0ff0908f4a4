// @vitest-environment jsdom
// The workspace dialogs' SSH roads over a scripted command transport: cloning on a host from a
// group's add-project dialog, a new worktree run on a host or back on this computer, and the
// ports of a remote worktree.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { RemoteHost, WorktreeInfo } from "../bindings/commands";
import { pageInfo, runningState, scriptedBackend, type Answers } from "../browser/test-backend";
import { useDialogStore } from "../stores/dialog-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import AddProjectDialog from "../workspace/dialogs/AddProjectDialog";
import NewWorktreeDialog from "../workspace/dialogs/NewWorktreeDialog";
import CustomCommandDialog from "../workspace/dialogs/CustomCommandDialog";
import WorktreePreviewDialog from "../workspace/dialogs/WorktreePreviewDialog";
import { WorktreeRow } from "../workspace/WorktreeRow";
import { useHostsStore } from "./hosts-store";
import { useRemoteTasksStore } from "./remote-tasks-store";

let answers: Answers;
let calls: { command: string; args: Record<string, unknown> }[];
const called = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args);
const wrap = (node: ReactNode) => render(<Tooltip.Provider>{node}</Tooltip.Provider>);
const host: RemoteHost = { id: "h1", label: "Build box", alias: "box", status: "connected" };
const worktree = (path: string, extra: Partial<WorktreeInfo> = {}): WorktreeInfo => ({
  path, name: "app", branch: "feature/x", head: "abc1234", baseRef: null, isMain: false, locked: false, prunable: false, ...extra,
});

beforeEach(() => {
  answers = { remote_hosts: async () => [host], remote_checkouts: async () => [], repo_refs: async () => ({ defaultBase: "origin/main", refs: ["main", "origin/main"] }) };
  calls = scriptedBackend(answers);
  useHostsStore.setState({ hosts: [host], hostList: undefined, checkouts: [], hostId: "h1", probes: {}, previews: {} });
  useRemoteTasksStore.setState({ tasks: [] });
  useWorkspaceStore.setState({
    activeWorkspaceId: "ws",
    folders: [
      { id: "ws", name: "Work", parentId: null } as never,
      { id: "grp", name: "Clients", parentId: "ws" } as never,
    ],
    repos: [{ id: "r1", name: "app", path: "/src/app", folderId: "ws", linkedRootId: null, missing: false }],
    draft: null,
    collapsedRepoIds: { r1: true },
  });
});
afterEach(cleanup);

describe("SSH roads of the workspace dialogs", () => {
  it("a clone chosen from a group's add-project dialog is filed under the active workspace", async () => {
    useDialogStore.getState().askAddProject(true, { folderId: "grp" });
    wrap(<AddProjectDialog />);
    expect(screen.getByText("Adding to Clients")).toBeTruthy();
    fireEvent.click(screen.getByText("Clone on a remote host"));
    fireEvent.change(await screen.findByLabelText("Git URL"), { target: { value: "  https://example.com/app.git " } });
    // The remote steps do not say where the project goes: the task files it under the workspace.
    expect(screen.queryByText(/^Adding to/)).toBeNull();
    await screen.findByText("Build box");
    fireEvent.click(screen.getByRole("button", { name: "Clone on a remote host" }));
    expect(useRemoteTasksStore.getState().tasks.map((task) => task.request)).toEqual([
      { kind: "clone", hostId: "h1", url: "https://example.com/app.git", scopeId: "ws" },
    ]);
    expect(useDialogStore.getState().addProjectOpen).toBe(false);
  });

  it("with no saved host the remote steps say where to add one", async () => {
    answers.remote_hosts = async () => [];
    useDialogStore.getState().askAddProject(true);
    wrap(<AddProjectDialog />);
    fireEvent.click(screen.getByText("Open from a remote host"));
    await screen.findByText("Add an SSH host in Remote first.");
    fireEvent.change(screen.getByLabelText("Remote path"), { target: { value: "/srv/app" } });
    expect((screen.getByRole("button", { name: "Open from a remote host" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("a new worktree run on a host becomes a remote task from the default base and expands its project", async () => {
    // As the New worktree button opens it: no base chosen, so the chooser's default base is the one.
    useWorkspaceStore.getState().openNewWorktree("r1");
    wrap(<NewWorktreeDialog />);
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " feature/remote " } });
    await screen.findByLabelText("Run on");
    expect(screen.queryByText("Uses a published Git base. Vesk never pushes local changes.")).toBeNull();
    fireEvent.pointerDown(screen.getByLabelText("Run on"), { button: 0, pointerType: "mouse" });
    fireEvent.click(await screen.findByRole("menuitemradio", { name: "Build box" }));
    await screen.findByText("Uses a published Git base. Vesk never pushes local changes.");
    expect(screen.getByText("Prepares the repository on the SSH host and creates the worktree in the background.")).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("button", { name: "Start from" }).textContent).toBe("origin/main"));
    const create = screen.getByRole("button", { name: "Create worktree" }) as HTMLButtonElement;
    expect(create.disabled).toBe(false);
    fireEvent.click(create);
    expect(useRemoteTasksStore.getState().tasks.map((task) => task.request)).toEqual([
      { kind: "worktree", hostId: "h1", repoId: "r1", name: "feature/remote", base: "origin/main" },
    ]);
    expect(useWorkspaceStore.getState().collapsedRepoIds.r1).toBe(false);
    expect(useWorkspaceStore.getState().draft).toBeNull();
  });

  it("an SSH project's new worktree has no Run on picker", async () => {
    useWorkspaceStore.setState({
      repos: [{ id: "r2", name: "far", path: "vesk-ssh://0b8f7a52-1d6c-4c4e-9a39-0f6a7e3c2b11", folderId: "ws", linkedRootId: null, missing: false }],
      draft: { repoId: "r2", name: "", baseRef: null, error: null },
    });
    wrap(<NewWorktreeDialog />);
    await screen.findByLabelText("Name");
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(screen.queryByLabelText("Run on")).toBeNull();
  });

  it("a remote worktree's preview lists its ports and opens one in the browser", async () => {
    const path = "vesk-ssh://0b8f7a52-1d6c-4c4e-9a39-0f6a7e3c2b11";
    const ports = [[], [3000]];
    answers.remote_worktree_ports = async () => ports.shift();
    answers.remote_worktree_preview_open = async () => pageInfo(4);
    answers.browser_page_show = async () => runningState({ page: 4 });
    useDialogStore.getState().askWorktreePreview({ repoId: "r1", worktree: worktree(path) });
    wrap(<WorktreePreviewDialog />);
    expect(screen.getByText("Preview feature/x")).toBeTruthy();
    await screen.findByText("No port is open in this worktree.");
    fireEvent.click(screen.getByRole("button", { name: "Look again" }));
    await screen.findByText("Remote port 3000");
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await waitFor(() => expect(useDialogStore.getState().worktreePreviewFor).toBeNull());
    expect(called("remote_worktree_preview_open")).toEqual([{ worktreePath: path, port: 3000 }]);
    expect(called("browser_page_show")).toEqual([{ page: 4 }]);
  });

  it("a failed port lookup says so beside the empty list, and Cancel closes", async () => {
    const path = "vesk-ssh://0b8f7a52-1d6c-4c4e-9a39-0f6a7e3c2b11";
    const ports: (number[] | null)[] = [[3000], null];
    answers.remote_worktree_ports = async () => {
      const next = ports.shift();
      if (next === null) throw "The host is offline.";
      return next;
    };
    useDialogStore.getState().askWorktreePreview({ repoId: "r1", worktree: worktree(path) });
    wrap(<WorktreePreviewDialog />);
    await screen.findByText("Remote port 3000");
    fireEvent.click(screen.getByRole("button", { name: "Look again" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not look for open ports: The host is offline.");
    expect(screen.queryByText("Remote port 3000")).toBeNull();
    expect(screen.getByText("No port is open in this worktree.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(useDialogStore.getState().worktreePreviewFor).toBeNull();
  });

  it("a failed open keeps the dialog with the lookup's alert prefix", async () => {
    const path = "vesk-ssh://0b8f7a52-1d6c-4c4e-9a39-0f6a7e3c2b11";
    answers.remote_worktree_ports = async () => [3000];
    answers.remote_worktree_preview_open = async () => {
      throw "The tunnel could not start.";
    };
    useDialogStore.getState().askWorktreePreview({ repoId: "r1", worktree: worktree(path) });
    wrap(<WorktreePreviewDialog />);
    fireEvent.click(await screen.findByRole("button", { name: "Open" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not look for open ports: The tunnel could not start.");
    expect(useDialogStore.getState().worktreePreviewFor).not.toBeNull();
  });

  it("Run a command from a worktree's actions types the command into a new shell there", async () => {
    answers.create_terminal = async (args) => ({ id: "t1", worktreePath: args.worktreePath });
    const tree = worktree("/src/app-feature");
    wrap(<><WorktreeRow repoId="r1" worktree={tree} selected={false} runningTerminals={0} sessions={[]} /><CustomCommandDialog /></>);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Actions for feature/x" }), { button: 0, pointerType: "mouse" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Run a command…" }));
    const dialog = await screen.findByRole("dialog", { name: "Run a command" });
    expect(dialog.textContent).toContain("It is typed into a new shell in this worktree.");
    const run = screen.getByRole("button", { name: "Run" }) as HTMLButtonElement;
    expect(run.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Command"), { target: { value: "claude --resume" } });
    fireEvent.click(run);
    await waitFor(() => expect(called("create_terminal")).toHaveLength(1));
    expect(called("create_terminal")[0]).toMatchObject({ worktreePath: "/src/app-feature", command: "claude --resume" });
    expect(useDialogStore.getState().customCommandFor).toBeNull();
  });
});
