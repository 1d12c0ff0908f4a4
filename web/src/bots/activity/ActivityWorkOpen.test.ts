// @vitest-environment jsdom
// Opening a bot's work: the row is read again and refused when stale, and the changes of its
// execution worktree are shown in the Projects view.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { BotWorkItem } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { usePanelViewStore } from "../../changes/panel-view-store";
import { useNavigationStore } from "../../stores/navigation-store";
import { useRightPanelStore } from "../../stores/right-panel-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { openWork } from "./ActivityWorkOpen";

const item = (id: string, status: BotWorkItem["status"]): BotWorkItem => ({
  id,
  memberId: `m${id}`,
  role: "r",
  task: "t",
  acceptance: "",
  teamWorktree: "/w/team",
  executionWorktree: "/w/exec",
  sessionId: null,
  origin: null,
  status,
  dependsOn: [],
  reports: [],
});

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: true, media: query, addEventListener() {}, removeEventListener() {} }));
});

beforeEach(() => {
  setInvoke(async (command) => (command === "bots_work" ? [item("live", "working"), item("far", "disconnected"), item("maybe", "unknown")] : null));
  useNavigationStore.setState({ activeView: "bots" });
  usePanelViewStore.setState({ view: "commits" });
});

describe("opening work", () => {
  it("refuses a row that is gone or whose status is not confirmed", async () => {
    for (const id of ["gone", "far", "maybe"]) {
      await expect(openWork("ana", null, id, "changes")).rejects.toThrow("Work status is unavailable. Last known activity may be out of date.");
    }
    expect(useNavigationStore.getState().activeView).toBe("bots");
  });

  it("shows the changes of the execution worktree in the Projects view", async () => {
    await openWork("ana", null, "live", "changes");
    expect(useNavigationStore.getState().activeView).toBe("projects");
    expect(useWorkspaceStore.getState().selectedWorktreePath).toBe("/w/exec");
    expect(usePanelViewStore.getState().view).toBe("changes");
    expect(useRightPanelStore.getState().expandedSection).toBe("changes");
  });
});
