// @vitest-environment jsdom
// Opening a bot's work: the row is read again and refused when stale, and the changes of its
// execution worktree are shown in the Projects view's side panel.
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { BotWorkItem } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { usePanelViewStore } from "../../changes/panel-view-store";
import { useNavigationStore } from "../../stores/navigation-store";
import { useRightPanelStore } from "../../stores/right-panel-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { useBotThreadMemory } from "../conversation/bot-thread-memory";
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

  it("shows the execution worktree in the Projects view with the side panel on its changes", async () => {
    useRightPanelStore.setState({ expandedSection: "notes", workspaceSection: null, dockedOpen: false });
    await openWork("ana", null, "live", "changes");
    expect(useNavigationStore.getState().activeView).toBe("projects");
    expect(useWorkspaceStore.getState().selectedWorktreePath).toBe("/w/exec");
    expect(usePanelViewStore.getState().view).toBe("changes");
    expect(useRightPanelStore.getState()).toMatchObject({ expandedSection: null, workspaceSection: "changes", dockedOpen: true });
  });

  it("points the bot's card at the thread the work was started from", async () => {
    const member = (id: string, kind: "agent" | "bot", parentId: string | null, botId: string | null = null) => ({
      id, kind, worktree: "/w/team", role: id, parentId, orchestrator: kind === "bot", task: "", acceptance: "", taskState: null,
      dependsOn: [], executionWorktree: null, lastMessage: null, workerState: null, harness: null, sessionId: null, botId, expanded: true,
    });
    const rows = [
      { ...item("mine", "working"), memberId: "w1", origin: "bot:ana:t7" },
      { ...item("other", "working"), memberId: "w2", origin: "bot:ana:t8" },
      { ...item("channel", "working"), memberId: "w1", origin: "bot:ana:ch-c1" },
    ];
    setInvoke(async (command) => {
      if (command === "bots_work") return rows;
      if (command === "team_snapshot")
        return { members: [member("b-ana", "bot", null, "ana"), member("b-bo", "bot", null, "bo"), member("w1", "agent", "b-ana"), member("w2", "agent", "b-bo")], pairs: [], notes: [], noteLinks: [] };
      return null;
    });
    await openWork("ana", null, "mine", "team");
    expect(useBotThreadMemory.getState().threads["b-ana"]).toBe("t7");
    await openWork("ana", null, "other", "team");
    expect(useBotThreadMemory.getState().threads["b-bo"]).toBeUndefined();
    await openWork("ana", null, "channel", "team");
    expect(useBotThreadMemory.getState().threads["b-ana"]).toBe("t7");
  });
});
