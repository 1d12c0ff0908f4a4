// @vitest-environment jsdom
// The root over the real bridge, with a socket double in place of the program.
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// Which lazily loaded dialog modules the page has fetched.
const fetched = vi.hoisted(() => new Set<string>());
const LAZY_DIALOGS = [
  "settings/SettingsDialog", "editor/CloseFileDialog", "changes/DiscardDialog", "workspace/dialogs/AddProjectDialog",
  "workspace/dialogs/FolderDialog", "workspace/dialogs/MoveDialog", "workspace/dialogs/DeleteFolderDialog",
  "workspace/dialogs/UnlinkFolderDialog", "workspace/dialogs/NewWorktreeDialog", "workspace/dialogs/RemoveWorktreeDialog",
  "workspace/dialogs/CleanUpMergedDialog", "workspace/dialogs/CreateRemoteDialog", "workspace/dialogs/RemoveRepoDialog",
  "workspace/dialogs/WorktreePreviewDialog", "workspace/dialogs/CustomCommandDialog",
];
vi.mock("../settings/SettingsDialog", async (original) => (fetched.add("settings/SettingsDialog"), original()));
vi.mock("../editor/CloseFileDialog", async (original) => (fetched.add("editor/CloseFileDialog"), original()));
vi.mock("../changes/DiscardDialog", async (original) => (fetched.add("changes/DiscardDialog"), original()));
vi.mock("../workspace/dialogs/AddProjectDialog", async (original) => (fetched.add("workspace/dialogs/AddProjectDialog"), original()));
vi.mock("../workspace/dialogs/FolderDialog", async (original) => (fetched.add("workspace/dialogs/FolderDialog"), original()));
vi.mock("../workspace/dialogs/MoveDialog", async (original) => (fetched.add("workspace/dialogs/MoveDialog"), original()));
vi.mock("../workspace/dialogs/DeleteFolderDialog", async (original) => (fetched.add("workspace/dialogs/DeleteFolderDialog"), original()));
vi.mock("../workspace/dialogs/UnlinkFolderDialog", async (original) => (fetched.add("workspace/dialogs/UnlinkFolderDialog"), original()));
vi.mock("../workspace/dialogs/NewWorktreeDialog", async (original) => (fetched.add("workspace/dialogs/NewWorktreeDialog"), original()));
vi.mock("../workspace/dialogs/RemoveWorktreeDialog", async (original) => (fetched.add("workspace/dialogs/RemoveWorktreeDialog"), original()));
vi.mock("../workspace/dialogs/CleanUpMergedDialog", async (original) => (fetched.add("workspace/dialogs/CleanUpMergedDialog"), original()));
vi.mock("../workspace/dialogs/CreateRemoteDialog", async (original) => (fetched.add("workspace/dialogs/CreateRemoteDialog"), original()));
vi.mock("../workspace/dialogs/RemoveRepoDialog", async (original) => (fetched.add("workspace/dialogs/RemoveRepoDialog"), original()));
vi.mock("../workspace/dialogs/WorktreePreviewDialog", async (original) => (fetched.add("workspace/dialogs/WorktreePreviewDialog"), original()));
vi.mock("../workspace/dialogs/CustomCommandDialog", async (original) => (fetched.add("workspace/dialogs/CustomCommandDialog"), original()));
// Which Remote modules any import so far has loaded, never cleared.
const remoteLoaded = vi.hoisted(() => new Set<string>());
vi.mock("../remote/RemotePanel", async (original) => (remoteLoaded.add("panel"), original()));
vi.mock("../remote/RemoteHostWorkspace", async (original) => (remoteLoaded.add("workspace"), original()));

type Frame = { id: number; cmd: string; args: Record<string, unknown> };

const SECTIONS = ["terminal", "worktrees", "agents", "git", "orchestration", "notifications", "browser", "usage", "updates", "bots", "performance"];

function snapshot(fontSize: number) {
  const config: Record<string, unknown> = Object.fromEntries(SECTIONS.map((s) => [s, {}]));
  config.terminal = { fontSize };
  return { config, defaults: config, issues: [], path: "/h/config.json", fileExists: true, fileBroken: false };
}

// Answers the page's calls like the program: listeners get numbers, get_config the settings.
class ProgramSocket {
  static last: ProgramSocket | null = null;
  binaryType = "";
  calls: Frame[] = [];
  onopen: (() => void) | null = null;
  onmessage: ((m: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {
    ProgramSocket.last = this;
    setTimeout(() => this.onopen?.(), 0);
  }
  send(text: string) {
    const call = JSON.parse(text) as Frame;
    this.calls.push(call);
    const data =
      call.cmd === "plugin:event|listen" ? this.calls.length : call.cmd === "get_config" ? snapshot(13) : call.cmd === "list_terminals" || call.cmd === "browser_pages" || call.cmd === "browser_thumbnails" ? [] : null;
    setTimeout(() => this.push({ id: call.id, ok: true, data }), 0);
  }
  push(frame: unknown) {
    this.onmessage?.({ data: typeof frame === "string" ? frame : JSON.stringify(frame) });
  }
  close() {}
}

async function renderRoot() {
  vi.resetModules();
  sessionStorage.setItem("vesk-ide.token", "abc123");
  vi.stubGlobal("WebSocket", ProgramSocket);
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: true, media: query, addEventListener() {}, removeEventListener() {} }));
  vi.stubGlobal("ResizeObserver", class {
    observe() {}
    unobserve() {}
    disconnect() {}
  });
  const { App } = await import("./App");
  const { ErrorBoundary } = await import("./ErrorBoundary");
  const { useConfigStore } = await import("../stores/config-store");
  render(
    <Tooltip.Provider>
      <ErrorBoundary>
        <App />
      </ErrorBoundary>
    </Tooltip.Provider>,
  );
  await screen.findByRole("navigation", { name: "Primary navigation" });
  return { socket: ProgramSocket.last as ProgramSocket, useConfigStore };
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 20)));

describe("the root", () => {
  // The first import of the whole app is slow on a busy machine; no test should pay for it.
  beforeAll(async () => {
    await import("./App");
  }, 120_000);
  beforeEach(() => {
    ProgramSocket.last = null;
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
  });

  it("shows its toasts on the popover surface of the theme", async () => {
    await renderRoot();
    const { toast } = await import("sonner");
    act(() => void toast("Saved"));
    await screen.findByText("Saved");
    const toaster = document.querySelector<HTMLElement>("[data-sonner-toaster]");
    const surface = ["--normal-bg", "--normal-text", "--normal-border", "--border-radius"].map((name) => toaster?.style.getPropertyValue(name));
    expect(surface).toEqual(["var(--popover)", "var(--popover-foreground)", "var(--border)", "var(--radius)"]);
    toast.dismiss();
  });

  it("fetches the common dialogs once the page is idle, and the rare ones only when used", async () => {
    fetched.clear();
    vi.stubGlobal("requestIdleCallback", (run: () => void) => setTimeout(run, 0));
    vi.stubGlobal("cancelIdleCallback", (id: number) => clearTimeout(id));
    await renderRoot();
    await vi.waitFor(() => expect(fetched.size).toBeGreaterThanOrEqual(13));
    await settle();
    const rare = ["workspace/dialogs/CleanUpMergedDialog", "workspace/dialogs/WorktreePreviewDialog"];
    expect([...fetched].sort()).toEqual(LAZY_DIALOGS.filter((name) => !rare.includes(name)).sort());
  });

  it("loads the Remote area on first use, and drops the conversation subscriptions when it unmounts", async () => {
    const { socket } = await renderRoot();
    await settle();
    expect([...remoteLoaded]).toEqual([]);
    act(() => screen.getByRole("button", { name: "Remote" }).click());
    await vi.waitFor(() => expect([...remoteLoaded].sort()).toEqual(["panel", "workspace"]));

    const names = ["bot-reply-delta", "chat-message-added", "channel-status", "bot-turns-changed", "bot-activity-changed"];
    const calls = (cmd: string) => socket.calls.filter((c) => c.cmd === cmd && names.includes(c.args.event as string)).map((c) => c.args.event);
    expect(calls("plugin:event|listen").sort()).toEqual([...names].sort());
    cleanup();
    await settle();
    expect(calls("plugin:event|unlisten").sort()).toEqual([...names].sort());
  });

  it("keeps its frame through config-changed events of any shape", async () => {
    const { socket, useConfigStore } = await renderRoot();
    expect(socket.protocols).toEqual(["vesk.v1", "vesk-token.abc123"]);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const reads = () => socket.calls.filter((c) => c.cmd === "get_config").length;
    const before = reads();
    const malformed = [
      { event: "config-changed" },
      { event: "config-changed", payload: null },
      { event: "config-changed", payload: 5 },
      { event: "config-changed", payload: { snapshot: null } },
      { event: "config-changed", payload: { snapshot: { config: null } } },
      { event: "config-changed", payload: { snapshot: { ...snapshot(20), issues: "none" } } },
      { event: "config-changed", payload: { snapshot: { ...snapshot(20), config: { terminal: {} } } } },
      '{"event": "config-changed", "payload": ',
      { event: 7, payload: null },
    ];
    for (const frame of malformed) {
      await act(async () => socket.push(frame));
      await settle();
    }
    expect(screen.getByRole("navigation", { name: "Primary navigation" })).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(useConfigStore.getState().snapshot?.config.terminal.fontSize).toBe(13);
    // Each dropped payload reads the settings again.
    expect(reads() - before).toBe(7);
    expect(warn).toHaveBeenCalledTimes(7);

    await act(async () => socket.push({ event: "config-changed", payload: { snapshot: snapshot(21) } }));
    expect(useConfigStore.getState().snapshot?.config.terminal.fontSize).toBe(21);
  }, 30000);
});

describe("the error boundary", () => {
  afterEach(cleanup);

  it("shows a short error with a Reload button in place of a view that fails to render", async () => {
    const { ErrorBoundary } = await import("./ErrorBoundary");
    const onReload = vi.fn();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    function Broken(): never {
      throw new TypeError("destroy is not a function");
    }
    render(
      <ErrorBoundary onReload={onReload}>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("alert").textContent).toContain("This view stopped working");
    expect(screen.getByText("destroy is not a function")).toBeTruthy();
    act(() => screen.getByRole("button", { name: "Reload" }).click());
    expect(onReload).toHaveBeenCalledOnce();
    error.mockRestore();
  });
});
