// @vitest-environment jsdom
// The browser's events as the windows hear them, and the native page's placement as the view
// measures it each frame, over a stand-in bridge.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, render, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Handler = (event: { payload: unknown }) => void;
const bridge = vi.hoisted(() => ({
  handlers: new Map<string, Handler[]>(),
  calls: [] as { cmd: string; args: Record<string, unknown> }[],
  answers: {} as Record<string, unknown>,
}));
vi.mock("../ipc/bridge", () => ({
  invoke: (cmd: string, args: Record<string, unknown>) => {
    bridge.calls.push({ cmd, args });
    return Promise.resolve(bridge.answers[cmd] ?? null);
  },
  listen: (event: string, handler: Handler) => {
    bridge.handlers.set(event, [...(bridge.handlers.get(event) ?? []), handler]);
    return Promise.resolve(() => bridge.handlers.set(event, (bridge.handlers.get(event) ?? []).filter((h) => h !== handler)));
  },
  once: vi.fn(),
  emit: vi.fn(),
  emitTo: vi.fn(),
}));

import { INITIAL_STATE, useBrowserStore } from "./browser-store";
import { BrowserView } from "./BrowserView";
import { OVERLAY_ATTRIBUTE } from "./page-placement";
import { pageInfo, runningState } from "./test-backend";
import { useBrowserWiring, useDetachedBrowserWiring } from "./use-browser-wiring";

const fire = (event: string, payload: unknown) => {
  for (const handler of bridge.handlers.get(event) ?? []) handler({ payload });
};
const called = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

beforeEach(() => {
  bridge.handlers.clear();
  bridge.calls = [];
  bridge.answers = { browser_pages: [], browser_thumbnails: [] };
  useBrowserStore.setState({ open: true, state: INITIAL_STATE, failure: null, pages: [], thumbnails: {}, agentAction: null, engineProgress: null });
});
afterEach(cleanup);

describe("events", () => {
  it("the main window routes each event to the store and loads the page list once", async () => {
    bridge.answers.browser_pages = [pageInfo(1)];
    const { unmount } = renderHook(() => useBrowserWiring());
    await waitFor(() => expect(useBrowserStore.getState().pages).toHaveLength(1));
    expect(called("browser_pages")).toHaveLength(1);
    expect(called("browser_thumbnails")).toHaveLength(1);

    fire("browser-state-changed", { state: runningState({ page: 1 }) });
    fire("browser-state-changed", { state: runningState({ page: 4, detached: true, title: "elsewhere" }) });
    expect(useBrowserStore.getState().state).toEqual(runningState({ page: 1 }));
    fire("browser-pages-changed", { pages: [pageInfo(1), pageInfo(2)] });
    fire("browser-control-changed", { page: 2, holder: "person" });
    fire("browser-thumbnail-changed", { page: 2, png: "iVBO" });
    fire("browser-engine-progress", { progress: { phase: "verifying", received: 0, total: 0 } });
    fire("browser-agent-activity", { page: 1, agent: "codex", summary: "Typed.", tool: "browser_type" });
    expect(useBrowserStore.getState()).toMatchObject({
      thumbnails: { 2: "iVBO" },
      engineProgress: { phase: "verifying" },
      agentAction: { agent: "codex", summary: "Typed." },
    });
    expect(useBrowserStore.getState().pages.map((p) => p.holder)).toEqual(["agent", "person"]);
    fire("browser-agent-released", {});
    expect(useBrowserStore.getState().agentAction).toBeNull();
    unmount();
    await waitFor(() => expect([...bridge.handlers.values()].flat()).toHaveLength(0));
  });

  it("a page's own window applies only its page's states and reads that page", async () => {
    bridge.answers.browser_page_state = runningState({ page: 3, detached: true, title: "mine" });
    renderHook(() => useDetachedBrowserWiring(3));
    await waitFor(() => expect(useBrowserStore.getState().state.title).toBe("mine"));
    expect(called("browser_page_state")).toEqual([{ page: 3 }]);
    fire("browser-state-changed", { state: runningState({ page: 1 }) });
    expect(useBrowserStore.getState().state.page).toBe(3);
    expect(bridge.handlers.has("browser-thumbnail-changed")).toBe(false);
  });
});

describe("placement", () => {
  it("places the page over its area, hides it under a dialog and for a crashed page, narrows it for an overlay and hides it on leaving", async () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const left = this.hasAttribute(OVERLAY_ATTRIBUTE) ? 700 : 100;
      return { left, top: 50, width: 800, height: 500, right: left + 800, bottom: 550, x: left, y: 50, toJSON: () => ({}) } as DOMRect;
    });
    useBrowserStore.setState({ state: runningState({ page: 1 }), pages: [pageInfo(1)] });
    const { unmount } = render(<Tooltip.Provider><BrowserView worktreePath="/w" /></Tooltip.Provider>);
    await waitFor(() => expect(called("browser_place")).toEqual([{ page: 1, x: 100, y: 50, width: 800, height: 500 }]));

    const dialog = document.body.appendChild(Object.assign(document.createElement("div"), { role: "dialog" }));
    dialog.setAttribute("role", "dialog");
    await waitFor(() => expect(called("browser_hide")).toHaveLength(1));
    dialog.remove();
    await waitFor(() => expect(called("browser_place")).toHaveLength(2));

    const overlay = document.body.appendChild(document.createElement("div"));
    overlay.setAttribute(OVERLAY_ATTRIBUTE, "");
    await waitFor(() => expect(called("browser_place").at(-1)).toEqual({ page: 1, x: 100, y: 50, width: 600, height: 500 }));
    overlay.remove();

    // A crashed page's notice is not covered: the view goes until the page is back.
    await waitFor(() => expect(called("browser_place").at(-1)).toEqual({ page: 1, x: 100, y: 50, width: 800, height: 500 }));
    useBrowserStore.setState({ state: runningState({ page: 1, crashed: true }) });
    await waitFor(() => expect(called("browser_hide")).toHaveLength(2));
    const places = called("browser_place").length;
    useBrowserStore.setState({ state: runningState({ page: 1 }) });
    await waitFor(() => expect(called("browser_place")).toHaveLength(places + 1));

    unmount();
    expect(called("browser_hide")).toHaveLength(3);
    vi.restoreAllMocks();
  });
});
