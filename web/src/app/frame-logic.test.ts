import { beforeEach, describe, expect, it, vi } from "vitest";
import { matchShortcut, shortcutLabel, type KeyPress } from "./shortcuts";
import { uiCopy } from "../lib/ui-copy";

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods,
});

describe("shortcuts", () => {
  it.each([
    [press("B", { ctrlKey: true, shiftKey: true }), false, "toggleSidebar"],
    [press("b", { ctrlKey: true }), false, null],
    [press(",", { ctrlKey: true }), false, "openSettings"],
    [press(",", { ctrlKey: true, altKey: true }), false, null],
    [press(",", { ctrlKey: true, metaKey: true }), false, null],
    [press("b", { metaKey: true }), true, "toggleSidebar"],
    [press("b", { metaKey: true, shiftKey: true }), true, null],
    [press("f", { metaKey: true, shiftKey: true }), true, "toggleTerminalFocus"],
    [press("f", { ctrlKey: true, shiftKey: true }), true, null],
  ])("%j on mac=%s is %s", (key, mac, action) => {
    expect(matchShortcut(key, mac)).toBe(action);
  });

  it("labels shortcuts per platform", () => {
    expect(shortcutLabel("openSettings", false)).toBe("Ctrl+,");
    expect(shortcutLabel("toggleSidebar", false)).toBe("Ctrl+Shift+B");
    expect(shortcutLabel("toggleSidebar", true)).toBe("⌘B");
    expect(shortcutLabel("toggleTerminalFocus", true)).toBe("⌘⇧F");
  });
});

describe("text catalog", () => {
  it("chooses the singular only for exactly one", () => {
    expect(uiCopy.quit.body(1)).toBe("One terminal is still running in the background.");
    expect(uiCopy.quit.body(3)).toBe("3 terminals are still running in the background.");
    expect(uiCopy.quit.body(0)).toBe("0 terminals are still running in the background.");
  });

  it("fills placeholders", () => {
    expect(uiCopy.errors.notAGitRepo("/tmp/x")).toBe("/tmp/x is not a git repository.");
    expect(uiCopy.rightPanel.expand("Files")).toBe("Open Files in workspace");
    expect(uiCopy.notifications.updateAvailable("1.0.0")).toBe("Vesk 1.0.0 is available");
  });
});

describe("stores", () => {
  beforeEach(() => {
    vi.resetModules();
    const data = new Map<string, string>();
    vi.stubGlobal("localStorage", {
      getItem: (k: string) => data.get(k) ?? null,
      setItem: (k: string, v: string) => void data.set(k, v),
    });
  });

  it.each([
    ["true", true],
    ["1", false],
    [null, false],
  ])("panel starts collapsed=%s for stored %j", async (stored, collapsed) => {
    if (stored !== null) localStorage.setItem("vesk-ide.panelCollapsed", stored);
    const { useNavigationStore } = await import("../stores/navigation-store");
    expect(useNavigationStore.getState().panelCollapsed).toBe(collapsed);
  });

  it("collapses the active view's panel in the wide layout and saves the flag", async () => {
    const { useNavigationStore } = await import("../stores/navigation-store");
    const nav = useNavigationStore.getState();
    nav.selectView("projects", true);
    expect(localStorage.getItem("vesk-ide.panelCollapsed")).toBe("true");
    nav.selectView("projects", true);
    expect(localStorage.getItem("vesk-ide.panelCollapsed")).toBe("false");
    nav.selectView("bots", false);
    expect(useNavigationStore.getState()).toMatchObject({ activeView: "bots", drawerOpen: true });
  });

  it("shows a context tab docked", async () => {
    const { useRightPanelStore } = await import("../stores/right-panel-store");
    useRightPanelStore.getState().show("files", true);
    expect(localStorage.getItem("vesk-ide.rightPanelOpen")).toBe("true");
    expect(useRightPanelStore.getState()).toMatchObject({ activeTab: "files", workspaceSection: "files", dockedOpen: true });
  });

  it("keeps the old snapshot when a later load fails, and clears the error on success", async () => {
    const getConfig = vi.fn();
    vi.doMock("../ipc/ipc-result", async (original) => ({
      ...(await original<typeof import("../ipc/ipc-result")>()),
      commands: { getConfig },
    }));
    const { useConfigStore, currentConfig, shortConfigMessage } = await import("../stores/config-store");
    expect(() => currentConfig()).toThrow("the config is read before its first snapshot");
    const snapshot = { config: { terminal: {} } };
    getConfig.mockResolvedValueOnce({ status: "ok", data: snapshot });
    await useConfigStore.getState().load();
    getConfig.mockResolvedValueOnce({ status: "error", error: { kind: "internal", message: "gone" } });
    await useConfigStore.getState().load();
    expect(useConfigStore.getState()).toMatchObject({ snapshot, loadError: "gone" });
    getConfig.mockResolvedValueOnce({ status: "ok", data: snapshot });
    await useConfigStore.getState().load();
    expect(useConfigStore.getState().loadError).toBeNull();

    expect(shortConfigMessage("terminal.fontSize: must be 8 to 32: really")).toBe("must be 8 to 32: really");
    expect(shortConfigMessage("no colon here")).toBe("no colon here");
  });
});
