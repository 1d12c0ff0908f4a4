// Opening a bot's work where it happens: its team member on the team map, or the changes of its
// execution worktree. The row is read again first, so stale rows are refused.
import type { BotWorkItem } from "../../bindings/commands";
import { WIDE_LAYOUT } from "../../app/use-media";
import { usePanelViewStore } from "../../changes/panel-view-store";
import { useNavigationStore } from "../../stores/navigation-store";
import { useRightPanelStore } from "../../stores/right-panel-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { useTeamStore } from "../../team/team-store";
import { activityCopy as c } from "./ActivityCopy";
import { workOpenable } from "./ActivityRules";
import { botsApi } from "../shared/bots-api";
import { threadOfOrigin, useBotThreadMemory } from "../conversation/bot-thread-memory";

export type WorkTarget = "team" | "changes";

/** Fails with the unavailable sentence when the row is gone or its status is not confirmed. */
export async function openWork(bot: string, origin: string | null, id: string, target: WorkTarget): Promise<void> {
  const row: BotWorkItem | undefined = (await botsApi.work(bot, origin)).find((r) => r.id === id);
  if (!workOpenable(row)) throw new Error(c.work.unavailable);
  const wide = window.matchMedia(WIDE_LAYOUT).matches;
  useNavigationStore.getState().showProjects(wide);
  const panel = useRightPanelStore.getState();
  if (target === "changes") {
    // The side panel beside the worktree shows its changes; nothing is expanded over the workspace.
    useWorkspaceStore.getState().selectWorktree(row.executionWorktree);
    usePanelViewStore.getState().setView("changes");
    panel.expandSection(null);
    panel.show("changes", wide);
    return;
  }
  useWorkspaceStore.getState().selectWorktree(row.teamWorktree);
  await useTeamStore.getState().load();
  // Work started from one of the bot's threads: its card on the map shows that thread.
  const members = useTeamStore.getState().members;
  const parentId = members.find((m) => m.id === row.memberId)?.parentId;
  const parent = members.find((m) => m.id === parentId);
  const thread = threadOfOrigin(row.origin, bot);
  if (parent?.kind === "bot" && parent.botId === bot && thread !== null) useBotThreadMemory.getState().remember(parent.id, thread);
  if (row.sessionId !== null && (await useTeamStore.getState().revealMember(row.memberId))) {
    useTeamStore.getState().select(row.memberId, { revealContext: true });
    if (wide) panel.openDocked();
  }
}
