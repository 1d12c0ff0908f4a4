// @vitest-environment jsdom
// A worktree row's actions: the main local worktree has no actions menu and no context menu; a
// remote main worktree offers only Preview; every other worktree its run and remove actions.
import * as Tooltip from "@radix-ui/react-tooltip";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { WorktreeInfo } from "../bindings/commands";
import { WorktreeRow } from "./WorktreeRow";

afterEach(cleanup);

const REMOTE = "vesk-ssh://0b8f7a52-1d6c-4c4e-9a39-0f6a7e3c2b11";

describe("a worktree row's actions", () => {
  it.each([
    ["the main local worktree", "/src/app", true, null],
    ["a remote main worktree", REMOTE, true, ["Preview…"]],
    ["a local worktree", "/src/app-feature", false, ["Run a command…", "Remove worktree…"]],
    ["a remote worktree", `${REMOTE}/feature`, false, ["Preview…", "Run a command…", "Remove worktree…"]],
  ])("%s", async (_, path, isMain, offered) => {
    const worktree: WorktreeInfo = { path, name: "app", branch: "feature/x", head: "abc1234", baseRef: null, isMain, locked: false, prunable: false };
    render(<Tooltip.Provider><WorktreeRow repoId="r1" worktree={worktree} selected={false} runningTerminals={0} sessions={[]} /></Tooltip.Provider>);
    const menuButton = screen.queryByRole("button", { name: "Actions for feature/x" });
    const row = screen.getByRole("button", { name: /^feature\/x/ });
    if (offered === null) {
      expect(menuButton).toBeNull();
      // Nor does a right-click open one.
      fireEvent.contextMenu(row);
      expect(screen.queryByRole("menu")).toBeNull();
      return;
    }
    fireEvent.pointerDown(menuButton!, { button: 0, pointerType: "mouse" });
    const items = await screen.findAllByRole("menuitem");
    expect(items.map((item) => item.textContent)).toEqual(offered);
  });
});
