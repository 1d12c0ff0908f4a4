// @vitest-environment jsdom
// The Browser & access settings over a scripted command transport: Full control is granted only
// after the confirmation, the sites text is stored as trimmed lines, and the engine buttons follow
// the engine's state; plus the section's search entries and badges.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineStatus } from "../bindings/commands";
import { setInvoke } from "../bindings/runtime";
import { useBrowserStore } from "../browser/browser-store";
import type { AppConfig } from "../ipc/types";
import { useConfigStore } from "../stores/config-store";
import { valueBadge } from "./badges";
import { BrowserSection } from "./BrowserSection";
import { sitesFromText } from "./browser-copy";
import { createSaveQueue } from "./save-queue";
import { searchSettings } from "./search";
import { SEARCH_INDEX, SEARCH_LABELS } from "./sections";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

let answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;
let calls: { command: string; args: Record<string, unknown> }[];

function configWith(browser: AppConfig["browser"]): AppConfig {
  return { browser } as unknown as AppConfig;
}

beforeEach(() => {
  calls = [];
  answers = {};
  setInvoke((command, args) => {
    calls.push({ command, args });
    return answers[command]?.(args) ?? Promise.reject({ kind: "internal", message: `no ${command}` });
  });
  const config = configWith({ agentAccess: "readOnly", allowedSites: ["example.com"] });
  useConfigStore.setState({ snapshot: { config, defaults: config, issues: [], path: "", fileExists: true, fileBroken: false } });
  useBrowserStore.setState({ engine: null, engineBusy: false, engineError: null, engineProgress: null });
  vi.clearAllMocks();
});
afterEach(cleanup);

function renderTab(tab: "access" | "engine") {
  const save = vi.fn(async (config: AppConfig) => {
    const snapshot = { ...useConfigStore.getState().snapshot!, config };
    useConfigStore.setState({ snapshot });
    return snapshot;
  });
  const queue = createSaveQueue({ current: () => useConfigStore.getState().snapshot!.config, save });
  render(<BrowserSection tab={tab} queue={queue} disabled={false} />);
  return save;
}

describe("agent permissions", () => {
  it("asks before granting full control; cancelling keeps the level, and focus returns to the select either way", async () => {
    const save = renderTab("access");
    const select = screen.getByLabelText("What agents can do in the browser") as HTMLSelectElement;
    fireEvent.change(select, { target: { value: "full" } });
    await screen.findByRole("alertdialog", { name: "Allow full browser control?" });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(save).not.toHaveBeenCalled();
    expect(select.value).toBe("readOnly");
    await waitFor(() => expect(document.activeElement).toBe(select));

    fireEvent.change(select, { target: { value: "full" } });
    fireEvent.click(await screen.findByRole("button", { name: "Allow full control" }));
    await waitFor(() => expect(save).toHaveBeenCalledTimes(1));
    expect(save.mock.calls[0][0].browser).toEqual({ agentAccess: "full", allowedSites: ["example.com"] });
    // The select is busy while the grant is saved; focus still comes back to it.
    await waitFor(() => expect(select.value).toBe("full"));
    await waitFor(() => expect(document.activeElement).toBe(select));
  });

  it("saves Nothing at once, and a failed save shows its toast", async () => {
    const save = renderTab("access");
    save.mockRejectedValueOnce(new Error("disk full"));
    const select = screen.getByLabelText("What agents can do in the browser");
    fireEvent.change(select, { target: { value: "off" } });
    await waitFor(() => expect(toasts.error).toHaveBeenCalledWith("Could not change browser access", expect.objectContaining({ description: "disk full" })));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    fireEvent.change(select, { target: { value: "off" } });
    await waitFor(() => expect(useConfigStore.getState().snapshot!.config.browser.agentAccess).toBe("off"));
  });

  it.each([
    [" a.com \n\n  b.org\r\n   \n", ["a.com", "b.org"]],
    ["", []],
    ["   \n ", []],
  ])("the sites text %j is stored as %j", async (text, stored) => {
    const save = renderTab("access");
    const area = screen.getByLabelText("Sites agents may visit");
    expect((area as HTMLTextAreaElement).value).toBe("example.com");
    fireEvent.change(area, { target: { value: text } });
    fireEvent.blur(area);
    await waitFor(() => expect(save).toHaveBeenCalledTimes(1));
    expect(save.mock.calls[0][0].browser.allowedSites).toEqual(stored);
    expect(sitesFromText(text)).toEqual(stored);
  });
});

describe("the engine tab", () => {
  const status = (state: EngineStatus["state"], version: string | null = null): EngineStatus => ({
    state,
    version,
    path: "/h/engine/vesk-browser-host",
  });

  it.each([
    ["missing", null, "Not installed", "Download", false, false],
    ["outdated", "120.0", "Installed, but made for another version of Vesk", "Update", true, true],
    ["ready", "131.0.6778", "Installed (131.0.6778)", "Download again", true, true],
    ["ready", null, "Installed", "Download again", true, true],
  ] as const)("%s %s reads %j with %j", async (state, version, text, button, force, removable) => {
    answers.browser_engine_status = () => Promise.resolve(status(state, version));
    answers.browser_engine_install = () => Promise.resolve(status("ready", "1"));
    renderTab("engine");
    await screen.findByText(text);
    expect(screen.getByText("The browser runs as a separate program, downloaded once. It is not part of the app.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Remove" }) !== null).toBe(removable);
    fireEvent.click(screen.getByRole("button", { name: button }));
    await screen.findByText("Installed (1)");
    expect(calls.find((c) => c.command === "browser_engine_install")?.args).toEqual({ force });
  });

  it("shows a failed install in place of the hint and keeps the buttons disabled while it runs", async () => {
    answers.browser_engine_status = () => Promise.resolve(status("missing"));
    let fail: (reason: unknown) => void = () => {};
    answers.browser_engine_install = () => new Promise((_resolve, reject) => (fail = reject));
    renderTab("engine");
    expect(screen.getByText("The browser runs as a separate program, downloaded once. It is not part of the app.")).toBeTruthy();
    const download = await screen.findByRole("button", { name: "Download" });
    fireEvent.click(download);
    await waitFor(() => expect((download as HTMLButtonElement).disabled).toBe(true));
    expect(screen.getByRole("progressbar", { name: "Preparing…" })).toBeTruthy();
    fail({ kind: "browser", message: "the engine server answered 404" });
    expect((await screen.findByRole("alert")).textContent).toBe("the engine server answered 404");
    expect((download as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByRole("progressbar")).toBeNull();
  });
});

describe("search", () => {
  const ids = (query: string) => searchSettings(query, SEARCH_INDEX, SEARCH_LABELS, false).map((e) => e.id);
  it.each([
    ["permissao", ["browser-agent-access"]],
    ["allowlist", ["browser-allowed-sites"]],
    ["motor", ["browser-engine-label"]],
    ["Browser & access", ["browser-agent-access", "browser-allowed-sites", "browser-engine-label"]],
  ])("%j finds %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it.each([
    ["browser-agent-access", { agentAccess: "full", allowedSites: [] }, "Full control"],
    ["browser-agent-access", { agentAccess: "readOnly", allowedSites: [] }, "Read only"],
    ["browser-agent-access", { agentAccess: "off", allowedSites: [] }, "Nothing"],
    ["browser-allowed-sites", { agentAccess: "off", allowedSites: [] }, "No restrictions"],
    ["browser-allowed-sites", { agentAccess: "off", allowedSites: ["a.com"] }, "1 site"],
    ["browser-allowed-sites", { agentAccess: "off", allowedSites: ["a.com", "b.com"] }, "2 sites"],
  ] as const)("%s of %j shows %j", (id, browser, badge) => {
    expect(valueBadge(id, configWith({ ...browser, allowedSites: [...browser.allowedSites] }))).toBe(badge);
  });
});
