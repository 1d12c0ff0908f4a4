// The browser store over a scripted command transport: starts, failures, the engine install that
// starts the open view, agent action notices, the page list; and the engine progress texts.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { BrowserPageInfo } from "./browser-api";
import { AGENT_ACTION_MS, appliesToMain, useBrowserStore, worktreeTabs } from "./browser-store";
import { pageInfo, runningState, scriptedBackend, type Answers } from "./test-backend";
import { progressFraction, progressLabel } from "./engine-progress";
import { detachedPageNumber } from "./use-browser-wiring";

let answers: Answers;
let calls: { command: string; args: Record<string, unknown> }[];
const running = runningState;
const page = (id: number, owner: BrowserPageInfo["owner"], extra: Partial<BrowserPageInfo> = {}) => pageInfo(id, { owner, url: "", title: "", ...extra });

beforeEach(() => {
  answers = {};
  calls = scriptedBackend(answers);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("starting and page commands", () => {
  it("opening the view starts the browser once and keeps a missing engine's failure with its kind", async () => {
    answers.browser_open = () => Promise.reject({ kind: "browserEngineMissing", message: "the browser engine is not installed" });
    useBrowserStore.getState().setOpen(true);
    useBrowserStore.getState().setOpen(true);
    await vi.waitFor(() => expect(useBrowserStore.getState().starting).toBe(false));
    expect(calls.filter((c) => c.command === "browser_open")).toEqual([{ command: "browser_open", args: { url: null } }]);
    expect(useBrowserStore.getState().failure).toEqual({ kind: "browserEngineMissing", message: "the browser engine is not installed" });
  });

  it("navigating while stopped starts with the address; while running it navigates and clears the failure", async () => {
    answers.browser_open = () => Promise.resolve(running());
    await useBrowserStore.getState().navigate("http://a.test/");
    expect(calls.at(-1)).toEqual({ command: "browser_open", args: { url: "http://a.test/" } });
    useBrowserStore.setState({ failure: { kind: "browser", message: "old" } });
    await useBrowserStore.getState().navigate("http://b.test/");
    expect(calls.at(-1)).toEqual({ command: "browser_navigate", args: { url: "http://b.test/" } });
    expect(useBrowserStore.getState().failure).toBeNull();
    answers.browser_page_take_control = () => Promise.reject({ kind: "browser", message: "no such page" });
    await useBrowserStore.getState().takeControl(9);
    expect(useBrowserStore.getState().failure).toEqual({ kind: "browser", message: "no such page" });
  });

  it("a failure of the bridge itself lands in the store too", async () => {
    answers.browser_page_close = () => Promise.reject(new Error("the connection closed"));
    await useBrowserStore.getState().closePage(3);
    expect(useBrowserStore.getState().failure).toEqual({ kind: null, message: "the connection closed" });
  });
});

describe("the engine", () => {
  it("an install finishing while the view is open starts the browser; progress is cleared after it", async () => {
    let finish: (value: unknown) => void = () => {};
    answers.browser_engine_install = () => new Promise((resolve) => (finish = resolve));
    answers.browser_open = () => Promise.resolve(running());
    useBrowserStore.setState({ open: true, failure: { kind: "browserEngineMissing", message: "missing" } });
    const install = useBrowserStore.getState().installEngine();
    await useBrowserStore.getState().installEngine(true);
    useBrowserStore.getState().applyEngineProgress({ phase: "downloading", received: 5, total: 10 });
    expect(useBrowserStore.getState().engineBusy).toBe(true);
    finish({ state: "ready", version: "1", path: "/e" });
    await install;
    expect(calls.filter((c) => c.command === "browser_engine_install")).toEqual([{ command: "browser_engine_install", args: { force: false } }]);
    await vi.waitFor(() => expect(useBrowserStore.getState().state.status).toBe("running"));
    expect(useBrowserStore.getState()).toMatchObject({ engineBusy: false, engineProgress: null, failure: null, engine: { state: "ready" } });
  });

  it("a failed removal keeps its message", async () => {
    answers.browser_engine_remove = () => Promise.reject({ kind: "browser", message: "an engine is being installed already" });
    await useBrowserStore.getState().removeEngine();
    expect(useBrowserStore.getState()).toMatchObject({ engineBusy: false, engineError: "an engine is being installed already" });
  });

  it.each([
    [null, "Preparing…", null],
    [{ phase: "downloading", received: 0, total: 0 }, "Preparing…", null],
    [{ phase: "downloading", received: 400_000, total: 52_600_000 }, "Downloading 1 MB of 53 MB", 400_000 / 52_600_000],
    [{ phase: "downloading", received: 60, total: 50 }, "Downloading 1 MB of 1 MB", 1],
    [{ phase: "verifying", received: 0, total: 0 }, "Checking the download…", 1],
    [{ phase: "unpacking", received: 0, total: 0 }, "Unpacking…", null],
    [{ phase: "done", received: 0, total: 0 }, "Installed", 1],
  ] as const)("progress %j reads %j", (progress, label, fraction) => {
    expect(progressLabel(progress)).toBe(label);
    expect(progressFraction(progress)).toBe(fraction);
  });
});

describe("agent actions and pages", () => {
  it("notes only the shown page's action, which clears after 40 s or when the agent lets go", () => {
    vi.useFakeTimers();
    useBrowserStore.setState({ state: running({ page: 2 }) });
    useBrowserStore.getState().noteAgentAction(5, "claude", "Clicked e3.");
    expect(useBrowserStore.getState().agentAction).toBeNull();
    useBrowserStore.getState().noteAgentAction(2, "claude", "Clicked e3.");
    vi.advanceTimersByTime(AGENT_ACTION_MS - 1000);
    useBrowserStore.getState().noteAgentAction(2, "codex", "Typed.");
    vi.advanceTimersByTime(AGENT_ACTION_MS - 1);
    expect(useBrowserStore.getState().agentAction).toEqual({ agent: "codex", summary: "Typed." });
    vi.advanceTimersByTime(1);
    expect(useBrowserStore.getState().agentAction).toBeNull();
    useBrowserStore.getState().noteAgentAction(2, "claude", "Pressed Enter.");
    useBrowserStore.getState().releaseAgent();
    expect(useBrowserStore.getState().agentAction).toBeNull();
  });

  it("loads pages and thumbnails together and sets the holder of one page", async () => {
    const pages = [page(1, { kind: "workspace", worktreePath: "/w" }), page(2, { kind: "bot", id: "b" })];
    answers.browser_pages = () => Promise.resolve(pages);
    answers.browser_thumbnails = () => Promise.resolve([{ page: 1, png: "iVBO" }]);
    await useBrowserStore.getState().loadPages();
    expect(useBrowserStore.getState().thumbnails).toEqual({ 1: "iVBO" });
    useBrowserStore.getState().applyControl(2, "person");
    expect(useBrowserStore.getState().pages.map((p) => p.holder)).toEqual(["agent", "person"]);
    answers.browser_thumbnails = () => Promise.reject({ kind: "browser", message: "the browser is not running" });
    await useBrowserStore.getState().loadPages();
    expect(useBrowserStore.getState().failure?.message).toBe("the browser is not running");
  });

  it("a worktree lists its own pages by id, never a bot's", () => {
    const pages = [
      page(7, { kind: "workspace", worktreePath: "/w" }),
      page(3, { kind: "workspace", worktreePath: "/w" }),
      page(4, { kind: "workspace", worktreePath: "/other" }),
      page(5, { kind: "bot", id: "/w" }),
    ];
    expect(worktreeTabs(pages, "/w").map((p) => p.id)).toEqual([3, 7]);
  });

  it.each([
    ["the shown page", running({ page: 2 }), running({ page: 2, detached: true, title: "x" }), true],
    ["an attached page", running({ page: 2 }), running({ page: 4 }), true],
    ["another detached page", running({ page: 2 }), running({ page: 4, detached: true }), false],
  ])("a state event of %s applies: %s", (_name, shown, incoming, applies) => {
    expect(appliesToMain(shown, incoming)).toBe(applies);
  });
});

describe("the page of a browser window", () => {
  it.each([
    ["?window=browser&page=7", "main", 7],
    ["?window=browser&page=7x", "browser-page-3", 3],
    ["?window=browser&page=99999999999999999999", "browser", null],
    ["", "browser-page-12", 12],
    ["?window=browser", "browser", null],
  ])("%j in window %j shows page %j", (search, label, page) => {
    expect(detachedPageNumber(search, label)).toBe(page);
  });
});
