// @vitest-environment jsdom
// The Remote view over a scripted command transport: the host list, the port form, forgetting a
// host, a preview opened in Vesk after the host changed, the shells with the keyboard alone, and
// the setup check's outcomes.
import * as Tooltip from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BrowserPageInfo, HostSetupReport, RemoteHost, RemotePreview } from "../bindings/commands";
import { pageInfo, runningState, scriptedBackend, type Answers } from "../browser/test-backend";
import { useBrowserStore } from "../browser/browser-store";
import { installKeyboardRing, RING_ATTRIBUTE } from "../lib/keyboard-ring";
import { expectCharLimit } from "../lib/testing/char-limit";
import { AddHostDialog, ServerDirectoryDialog } from "./HostDialogs";
import { previewKey, useHostsStore } from "./hosts-store";
import { RemoteHostWorkspace } from "./RemoteHostWorkspace";
import { RemotePanel } from "./RemotePanel";
import { disposeShell, hostShellKey } from "./remote-shells";

let answers: Answers;
let calls: { command: string; args: Record<string, unknown> }[];
const called = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args);
const wrap = (node: ReactNode) => render(<Tooltip.Provider>{node}</Tooltip.Provider>);

const host = (id: string, extra: Partial<RemoteHost> = {}): RemoteHost => ({ id, label: `Host ${id}`, alias: `alias-${id}`, status: "connected", ...extra });
const ready: RemotePreview = { id: "t1", hostId: "h1", remotePort: 5173, localPort: 45173, url: "http://127.0.0.1:45173/", state: "ready", detail: null };

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((ok) => (resolve = ok));
  return { promise, resolve };
}

beforeEach(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: true, media: query, addEventListener() {}, removeEventListener() {} }));
  answers = {
    remote_hosts: async () => useHostsStore.getState().hosts,
    remote_checkouts: async () => useHostsStore.getState().checkouts,
    remote_previews: async () => [],
  };
  calls = scriptedBackend(answers);
  useHostsStore.setState({ hosts: [host("h1"), host("h2", { status: null as never })], hostList: undefined, checkouts: [], checkoutList: undefined, hostId: "h1", probes: {}, previews: {}, previewsError: undefined });
});
afterEach(cleanup);

describe("the Remote view", () => {
  it("lists hosts with their status and selects one; without hosts says so", async () => {
    wrap(<RemotePanel />);
    await screen.findByText("Host h1");
    expect(screen.getByText("Connected")).toBeTruthy();
    expect(screen.getByText("Offline")).toBeTruthy();
    fireEvent.click(screen.getByText("Host h2"));
    expect(useHostsStore.getState().hostId).toBe("h2");
    cleanup();
    useHostsStore.setState({ hosts: [], hostId: null });
    answers.remote_hosts = async () => [];
    wrap(<RemotePanel />);
    await screen.findByText("No SSH hosts added");
  });

  it("the port field refuses 80a and 0 and forwards a valid port, emptying the field", async () => {
    wrap(<RemoteHostWorkspace />);
    fireEvent.mouseDown(await screen.findByRole("tab", { name: "Previews" }));
    const field = await screen.findByLabelText("Remote port");
    for (const text of ["80a", "0"]) {
      fireEvent.change(field, { target: { value: text } });
      fireEvent.click(screen.getByRole("button", { name: "Forward port" }));
      await screen.findByText("Enter a port from 1 to 65535.");
    }
    expect(called("remote_preview_start")).toEqual([]);
    answers.remote_preview_start = async () => ready;
    fireEvent.change(field, { target: { value: "5173" } });
    fireEvent.click(screen.getByRole("button", { name: "Forward port" }));
    await screen.findByText("Remote port 5173");
    expect((field as HTMLInputElement).value).toBe("");
    expect(called("remote_preview_start")).toEqual([{ hostId: "h1", remotePort: 5173 }]);
  });

  it("Forget host is disabled and explained while the host has checkouts", async () => {
    useHostsStore.setState({
      checkouts: [{ id: "c1", hostId: "h1", checkout: { path: "/srv/a", gitCommonDir: "/srv/a/.git", gitIdentity: "x", branch: "main", head: "a" } }],
    });
    wrap(<RemoteHostWorkspace />);
    const menu = await screen.findByRole("button", { name: "Remote actions" });
    fireEvent.pointerDown(menu, { button: 0, pointerType: "mouse" });
    const forget = await screen.findByRole("menuitem", { name: "Forget host" });
    expect(forget.getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByText("Remove this host’s shortcuts in Projects first.")).toBeTruthy();
  });

  it("an Open in Vesk answered after the host changed shows nothing", async () => {
    useHostsStore.setState({ previews: { [previewKey("h1", 5173)]: { hostId: "h1", port: 5173, phase: "ready", tunnel: ready, error: null } } });
    answers.remote_previews = async () => [ready];
    const opened = deferred<BrowserPageInfo>();
    answers.remote_host_preview_open = () => opened.promise;
    wrap(<RemoteHostWorkspace />);
    fireEvent.mouseDown(await screen.findByRole("tab", { name: "Previews" }));
    fireEvent.click(await screen.findByRole("button", { name: "Open in Vesk" }));
    useHostsStore.getState().selectHost("h2");
    opened.resolve(pageInfo(7));
    await waitFor(() => expect(called("remote_host_preview_open")).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(called("browser_page_show")).toEqual([]);
    expect(screen.queryByRole("button", { name: "Back to previews" })).toBeNull();
  });

  it("an Open in Vesk shows the preview page, covered while its tunnel reconnects", async () => {
    useHostsStore.setState({ previews: { [previewKey("h1", 5173)]: { hostId: "h1", port: 5173, phase: "ready", tunnel: ready, error: null } } });
    answers.remote_previews = async () => [ready];
    answers.remote_host_preview_open = async () => pageInfo(7);
    answers.browser_page_show = async () => runningState({ page: 7 });
    wrap(<RemoteHostWorkspace />);
    fireEvent.mouseDown(await screen.findByRole("tab", { name: "Previews" }));
    fireEvent.click(await screen.findByRole("button", { name: "Open in Vesk" }));
    await screen.findByRole("button", { name: "Back to previews" });
    expect(useBrowserStore.getState().state.page).toBe(7);
    useHostsStore.setState({ previews: { [previewKey("h1", 5173)]: { hostId: "h1", port: 5173, phase: "connecting", tunnel: { ...ready, state: "connecting" }, error: null } } });
    await screen.findByText("Reconnecting to the SSH host…");
  });
});

describe("a remote shell with the keyboard", () => {
  const leave = { key: "F", code: "KeyF", keyCode: 70, ctrlKey: true, shiftKey: true };
  const tab = { key: "Tab", code: "Tab", keyCode: 9 };
  const emulatorInput = () => document.querySelector<HTMLTextAreaElement>(".xterm textarea") as HTMLTextAreaElement;
  let output: { onmessage(message: unknown): void } | null;
  const opened = async (args: Record<string, unknown>) => {
    output = args.onOutput as typeof output;
    return "s1";
  };
  beforeEach(() => {
    // A real emulator in the page: what it needs of the window that jsdom lacks.
    vi.stubGlobal("matchMedia", (query: string) => ({ matches: true, media: query, addEventListener() {}, removeEventListener() {}, addListener() {}, removeListener() {} }));
    globalThis.ResizeObserver ??= class {
      observe() {}
      unobserve() {}
      disconnect() {}
    } as unknown as typeof ResizeObserver;
    if (!document.fonts) Object.defineProperty(document, "fonts", { configurable: true, value: { load: async () => [] } });
    installKeyboardRing();
    output = null;
  });

  it("the host shell is no tab stop: Connect gives it the keys, Ctrl+Shift+F leaves for its panel or Connect with a ring, Enter on the panel goes back", async () => {
    answers.remote_host_terminal_open = opened;
    wrap(<RemoteHostWorkspace />);
    fireEvent.click(await screen.findByRole("button", { name: "Connect" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Connect" })).toBeNull());
    const input = emulatorInput();
    expect(input.tabIndex).toBe(-1);
    expect(document.activeElement).toBe(input);
    const panel = screen.getByRole("tabpanel", { name: "Terminal" });

    // Connected: Tab is the shell's; the leaving key is not, and lands on the panel with its ring.
    expect(fireEvent.keyDown(input, tab)).toBe(false);
    fireEvent.keyDown(input, leave);
    expect(document.activeElement).toBe(panel);
    expect(panel.hasAttribute(RING_ATTRIBUTE)).toBe(true);
    expect(called("remote_terminal_write").map((w) => w.data)).toEqual(["\t"]);
    fireEvent.keyDown(panel, { key: "Enter" });
    expect(document.activeElement).toBe(input);

    // Ended: Tab goes on through the page, and the leaving key reaches Connect.
    act(() => output?.onmessage({ code: 0 }));
    const connect = await screen.findByRole("button", { name: "Connect" });
    expect(fireEvent.keyDown(input, tab)).toBe(true);
    fireEvent.keyDown(input, leave);
    expect(document.activeElement).toBe(connect);
    expect(connect.hasAttribute(RING_ATTRIBUTE)).toBe(true);
    // Enter on the panel gives an ended shell nothing.
    panel.focus();
    fireEvent.keyDown(panel, { key: "Enter" });
    expect(document.activeElement).toBe(panel);
    await act(() => disposeShell(hostShellKey("h1")));
  });

  it("the sudo installer takes the keys when it opens; Ctrl+Shift+F leaves for its region, Enter on the region goes back", async () => {
    answers.remote_host_setup_check = async () => ({ git: "missing", gh: "ready", manager: "apt", privilege: "sudoPrompt", result: "checked" }) satisfies HostSetupReport;
    answers.remote_host_setup_open_install = opened;
    wrap(<AddHostDialog onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("Display name"), { target: { value: "Box" } });
    fireEvent.change(screen.getByLabelText("SSH alias"), { target: { value: "box" } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    fireEvent.click(await screen.findByRole("button", { name: "Install with sudo" }));
    const region = await screen.findByRole("region", { name: "Install with sudo" });
    await waitFor(() => expect(document.activeElement).toBe(emulatorInput()));
    expect(emulatorInput().tabIndex).toBe(-1);
    fireEvent.keyDown(emulatorInput(), leave);
    expect(document.activeElement).toBe(region);
    expect(region.hasAttribute(RING_ATTRIBUTE)).toBe(true);
    fireEvent.keyDown(region, { key: "Enter" });
    expect(document.activeElement).toBe(emulatorInput());
    fireEvent.click(screen.getByRole("button", { name: "Close installer" }));
    await screen.findByText("Installer connection closed. Check the host before retrying.");
  });
});

describe("the setup check", () => {
  const report = (extra: Partial<HostSetupReport>): HostSetupReport => ({ git: "ready", gh: "missing", manager: "apt", privilege: "sudo", result: "checked", ...extra });

  it("git ready with gh missing is Host ready and adds the host, which is then reachable", async () => {
    answers.remote_host_setup_check = async () => report({});
    answers.remote_host_save = async (args) => host("h9", { label: String(args.label), alias: String(args.alias) });
    let closed = false;
    wrap(<AddHostDialog onClose={() => (closed = true)} />);
    fireEvent.change(screen.getByLabelText("Display name"), { target: { value: "  Gaming PC " } });
    fireEvent.change(screen.getByLabelText("SSH alias"), { target: { value: "gaming-pc" } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("Host ready");
    expect(screen.getByText("Missing")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add host" }));
    await waitFor(() => expect(closed).toBe(true));
    expect(called("remote_host_save")).toEqual([{ id: null, label: "Gaming PC", alias: "gaming-pc", serverDirectory: null }]);
    expect(useHostsStore.getState().probes.h9.phase).toBe("reachable");
  });

  it("the host dialogs' fields count characters: emoji, two UTF-16 units each, are kept whole up to the limit, one more is cut", () => {
    wrap(<AddHostDialog onClose={() => {}} />);
    for (const [label, most] of [["Display name", 80], ["SSH alias", 253], ["Server directory", 4096]] as const)
      expectCharLimit(screen.getByLabelText(label) as HTMLInputElement, most, "\u{1F5A5}");
    cleanup();
    wrap(<ServerDirectoryDialog host={host("h1")} onClose={() => {}} />);
    expectCharLimit(screen.getByLabelText("Server directory") as HTMLInputElement, 4096, "\u{1F5A5}");
  });

  it("a manual host shows the command to run; a failed install says so and offers the command", async () => {
    answers.remote_host_setup_check = async () => report({ git: "missing", privilege: "manual" });
    wrap(<AddHostDialog onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("Display name"), { target: { value: "Box" } });
    fireEvent.change(screen.getByLabelText("SSH alias"), { target: { value: "box" } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("SSH connected · Setup incomplete");
    expect(screen.getByText("apt-get update && apt-get install git gh")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Install required tools" })).toBeNull();
    cleanup();
    answers.remote_host_setup_check = async () => report({ git: "missing" });
    answers.remote_host_setup_install = async () => report({ git: "missing", result: "installFailed" });
    wrap(<AddHostDialog onClose={() => {}} />);
    fireEvent.change(screen.getByLabelText("Display name"), { target: { value: "Box" } });
    fireEvent.change(screen.getByLabelText("SSH alias"), { target: { value: "box" } });
    fireEvent.click(screen.getByRole("button", { name: "Continue" }));
    fireEvent.click(await screen.findByRole("button", { name: "Install required tools" }));
    await screen.findByText("Installation did not finish. Check the package manager on the host, then check again.");
    expect(called("remote_host_setup_install")).toEqual([{ alias: "box", packages: ["git", "gh"] }]);
    expect(screen.getByText("apt-get update && apt-get install git gh")).toBeTruthy();
  });
});
