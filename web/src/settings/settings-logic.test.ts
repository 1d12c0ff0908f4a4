import { describe, expect, it, vi } from "vitest";
import { searchSettings, type SearchEntry } from "./search";
import { DEFAULT_ROUTE, routeForTarget, SEARCH_INDEX, SEARCH_LABELS } from "./sections";
import { contrast, luminance, previewColors, readable } from "./preview-colors";
import { createSaveQueue } from "./save-queue";
import { saveTerminalChange } from "./terminal-change";
import type { AppConfig, ConfigSnapshot } from "../ipc/types";

const ids = (entries: SearchEntry[]) => entries.map((e) => e.id);

describe("settings search", () => {
  it.each([
    ["fonte", ["terminal-font-family", "terminal-font-size"]],
    ["font", ["terminal-font-family", "terminal-font-size"]],
    ["Font size", ["terminal-font-size"]],
    ["  ", []],
    ["historico linhas", ["terminal-scrollback"]],
    ["terminal shell", ["terminal-shell"]],
    ["yolo", ["agents-launch-mode"]],
    ["orquestracao", ["orchestration-enabled"]],
    ["hooks", ["agent-claude", "agent-codex", "agent-opencode", "agent-omp"]],
    ["oauth", ["settings-connected-apps"]],
    ["hibernate", ["terminal-pty-daemon"]],
    ["sleep", ["terminal-pty-daemon"]],
  ])("%j finds %j", (query, expected) => {
    expect(ids(searchSettings(query, SEARCH_INDEX, SEARCH_LABELS, false))).toEqual(expected);
  });

  it.each([
    // Only the label, the section and tab names and the keywords count: not a setting's hint nor its
    // section's description.
    ["process", ["terminal-pty-daemon"]],
    ["notification", []],
    ["branch", []],
    ["webhook", []],
    ["UI delays", []],
    ["Use Claude Code in Vesk", []],
    ["existing worktrees are not moved", []],
  ])("%j finds %j", (query, expected) => {
    expect(ids(searchSettings(query, SEARCH_INDEX, SEARCH_LABELS, false))).toEqual(expected);
  });

  it("opens the System section for the notifications target", () => {
    expect(routeForTarget("notifications", DEFAULT_ROUTE)).toEqual({ section: "system", tab: null });
  });

  it("ranks exact, prefix, inner and keyword matches in that order, stable within a rank", () => {
    const entries: SearchEntry[] = [
      { id: "keyword", section: "terminal", tab: null, label: "Other", keywords: "zoom" },
      { id: "inner", section: "terminal", tab: null, label: "Big zoom", keywords: "" },
      { id: "prefix", section: "terminal", tab: null, label: "Zoom level", keywords: "" },
      { id: "exact", section: "terminal", tab: null, label: "Zóom", keywords: "" },
      { id: "keyword2", section: "terminal", tab: null, label: "Again", keywords: "zoom" },
    ];
    expect(ids(searchSettings("zoom", entries, SEARCH_LABELS, false))).toEqual(["exact", "prefix", "inner", "keyword", "keyword2"]);
  });

  it("finds accented keywords from unaccented queries and skips macOS-only entries elsewhere", () => {
    const entries: SearchEntry[] = [
      { id: "notifications-done", section: "system", tab: null, label: "Agent finished", keywords: "end done notificação terminou" },
      { id: "notifications-update", section: "system", tab: null, label: "New version available", keywords: "release notificação atualização" },
    ];
    expect(ids(searchSettings("notificacao", entries, SEARCH_LABELS, false))).toEqual(["notifications-done", "notifications-update"]);
    expect(ids(searchSettings("option", SEARCH_INDEX, SEARCH_LABELS, false))).toEqual([]);
    expect(ids(searchSettings("option", SEARCH_INDEX, SEARCH_LABELS, true))).toEqual(["terminal-option-as-meta"]);
  });

  it("maps target names to routes and falls back to the remembered one", () => {
    const remembered = { section: "advanced" as const, tab: null };
    expect(routeForTarget("terminal", remembered)).toEqual(DEFAULT_ROUTE);
    expect(routeForTarget("orchestration", remembered)).toEqual({ section: "agents", tab: "team" });
    expect(routeForTarget("agents", remembered)).toEqual({ section: "agents", tab: "setup" });
    expect(routeForTarget("terminal-pty-daemon", remembered)).toEqual({ section: "terminal", tab: "behavior" });
    expect(routeForTarget("nonsense", remembered)).toBe(remembered);
    expect(routeForTarget(null, remembered)).toBe(remembered);
  });
});

describe("preview colours", () => {
  it("computes luminance and contrast", () => {
    expect(luminance("#ffffff")).toBeCloseTo(1);
    expect(luminance("#000000")).toBe(0);
    expect(contrast("#ffffff", "#000000")).toBeCloseTo(21);
  });

  it("falls back along the candidate list", () => {
    expect(readable("#0a0a0a", ["#fafafa"])).toBe("#fafafa");
    expect(readable("#fafafa", ["#ffff00"])).toBe("#0a0a0a");
    // Mid grey: neither #fafafa nor #0a0a0a reaches 4.5, so black or white by luminance.
    expect(readable("#777777", ["#808080"])).toBe("#000000");
    expect(readable("#747474", ["#787878"])).toBe("#ffffff");
  });

  it("uses the theme's green on light only when it is readable", () => {
    const light = previewColors("light", null);
    expect(light.green).toBe("#116329");
    const latte = previewColors("catppuccinLatte", null);
    // #40a02b fails 4.5 on #eff1f5; so does the bright green; the text colour follows.
    expect(latte.green).toBe(latte.text);
    expect(previewColors("default", "light").background).toBe("#0a0a0a");
  });
});

function snapshotOf(config: AppConfig): ConfigSnapshot {
  return { config, defaults: config, issues: [], path: "/h/config.json", fileExists: true, fileBroken: false };
}

function fakeStore(fontSize = 13) {
  let config = { terminal: { fontSize, fontFamily: null }, performance: { enabled: false } } as unknown as AppConfig;
  const save = vi.fn(async (next: AppConfig) => {
    config = next;
    return snapshotOf(next);
  });
  const queue = createSaveQueue({ current: () => config, save });
  return { queue, save, current: () => config, set: (next: AppConfig) => (config = next) };
}

describe("save queue and terminal undo", () => {
  it("runs changes in order, saves nothing for an untouched result, and survives failures", async () => {
    const store = fakeStore();
    const order: number[] = [];
    const slow = store.queue.run(async () => {
      await new Promise((r) => setTimeout(r, 5));
      order.push(1);
      throw new Error("first failed");
    });
    const fast = store.queue.run(async () => order.push(2));
    await expect(slow).rejects.toThrow("first failed");
    await fast;
    expect(order).toEqual([1, 2]);
    expect(await store.queue.apply((c) => c)).toBe(false);
    expect(store.save).not.toHaveBeenCalled();
  });

  it("undoes only the last change's own fields, and refuses after another change", async () => {
    const store = fakeStore(13);
    await saveTerminalChange(store.queue, store.current, store.save, { fontSize: 14 });
    const undo = await saveTerminalChange(store.queue, store.current, store.save, { fontSize: 15 });
    expect(await undo()).toBe("undone");
    expect(store.current().terminal.fontSize).toBe(14);

    const undoAgain = await saveTerminalChange(store.queue, store.current, store.save, { fontSize: 20 });
    store.set({ ...store.current(), terminal: { ...store.current().terminal, fontSize: 21 } });
    const saves = store.save.mock.calls.length;
    expect(await undoAgain()).toBe("changedAgain");
    expect(store.save.mock.calls.length).toBe(saves);
    expect(store.current().terminal.fontSize).toBe(21);
  });
});
