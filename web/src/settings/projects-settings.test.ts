import { describe, expect, it, vi } from "vitest";
import type { AppConfig, ConfigSnapshot } from "../ipc/types";
import { valueBadge } from "./badges";
import { createSaveQueue } from "./save-queue";
import { searchSettings } from "./search";
import { routeForTarget, SEARCH_INDEX, SEARCH_LABELS } from "./sections";
import { exampleDestination, saveWorktreesFolder } from "./worktrees-folder";

describe("example worktree destination", () => {
  it.each([
    ["", "/home/ana", "…/vesk-ide-worktrees/my-feature"],
    ["   ", "/home/ana", "…/vesk-ide-worktrees/my-feature"],
    ["~", "/home/ana/", "/home/ana/vesk-ide/my-feature"],
    ["~", null, "~/vesk-ide/my-feature"],
    ["~/", "/home/ana", "/home/ana/vesk-ide/my-feature"],
    ["~/trees//", "/home/ana", "/home/ana/trees/vesk-ide/my-feature"],
    ["/srv/trees/", null, "/srv/trees/vesk-ide/my-feature"],
    ["/", null, "/vesk-ide/my-feature"],
    ["worktrees", "/home/ana", null],
    ["~ana/trees", "/home/ana", null],
  ])("%j with home %j gives %j", (text, home, expected) => {
    expect(exampleDestination(text, home)).toBe(expected);
  });
});

function folderStore(directory: string | null) {
  let config = { worktrees: { directory } } as unknown as AppConfig;
  const save = vi.fn(async (next: AppConfig) => {
    config = next;
    return { config: next } as ConfigSnapshot;
  });
  const queue = createSaveQueue({ current: () => config, save });
  return { queue, save, current: () => config, set: (next: string | null) => (config = { ...config, worktrees: { directory: next } }) };
}

describe("worktrees folder undo", () => {
  it("restores the custom folder after saving the default", async () => {
    const store = folderStore("/srv/trees");
    const undo = await saveWorktreesFolder(store.queue, store.current, store.save, null);
    expect(store.current().worktrees.directory).toBeNull();
    expect(await undo()).toBe("restored");
    expect(store.current().worktrees.directory).toBe("/srv/trees");
  });

  it("changes nothing once the folder holds another value", async () => {
    const store = folderStore(null);
    const undo = await saveWorktreesFolder(store.queue, store.current, store.save, "~/a");
    store.set("~/b");
    expect(await undo()).toBe("changedAgain");
    expect(store.save).toHaveBeenCalledTimes(1);
    expect(store.current().worktrees.directory).toBe("~/b");
  });
});

describe("projects section routes, search and badges", () => {
  it.each([
    ["worktrees", { section: "projects", tab: "worktrees" }],
    ["git", { section: "projects", tab: "git" }],
    ["projects", { section: "projects", tab: "worktrees" }],
  ])("target %j opens %j", (target, route) => {
    expect(routeForTarget(target, { section: "advanced", tab: null })).toEqual(route);
  });

  it("finds the worktrees folder and the commit settings", () => {
    expect(searchSettings("worktrees folder", SEARCH_INDEX, SEARCH_LABELS, false).map((e) => e.id)).toEqual(["worktrees-directory"]);
    expect(searchSettings("commit", SEARCH_INDEX, SEARCH_LABELS, false).map((e) => e.id)).toEqual([
      "git-commit-agent",
      "git-commit-style",
      "git-commit-instructions",
    ]);
  });

  it.each([
    ["worktrees-directory", { worktrees: { directory: null } }, "Default location"],
    ["worktrees-directory", { worktrees: { directory: "~/t" } }, "Custom path"],
    ["git-commit-agent", { git: { commitMessageAgent: "auto" } }, "Automatic"],
    ["git-commit-style", { git: { commitMessageStyle: "conventional" } }, "Conventional Commits"],
  ])("badge of %j over %j is %j", (id, config, badge) => {
    expect(valueBadge(id, config as unknown as AppConfig)).toBe(badge);
  });
});
