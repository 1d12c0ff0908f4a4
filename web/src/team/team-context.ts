// The data of the context panel's team sections: the questions of the selected worktree and the
// changes of one reported turn, each re-read on the events that can change them.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { usePanelViewStore } from "../changes/panel-view-store";
import { useEditorStore } from "../editor/editor-store";
import { appEvents } from "../ipc/events";
import type { UnlistenFn } from "../ipc/bridge";
import { useWorkspaceStore } from "../stores/workspace-store";
import { commands as teamCommands } from "../ipc/ipc-result";
import { teamCopy } from "./team-copy";
import { isSafeRelativePath } from "./team-labels";
import type { QueryView, TurnChangeFile, TurnChanges } from "./team-types";

function useEvents(names: ("teamChanged" | "agentStatusChanged")[], run: () => void, deps: unknown[]) {
  useEffect(() => {
    run();
    const subscriptions: Promise<UnlistenFn>[] = names.map((name) => appEvents[name].listen(() => run()));
    return () => {
      for (const s of subscriptions) s.then((unlisten) => unlisten()).catch(() => {});
    };
    // The caller names what the subscription depends on.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}

/** The questions of a worktree; a failed read keeps the previous list. */
export function useQuestions(worktree: string | null): QueryView[] {
  const [state, setState] = useState<{ worktree: string | null; list: QueryView[] }>({ worktree: null, list: [] });
  useEvents(
    ["teamChanged", "agentStatusChanged"],
    () => {
      if (worktree === null) return;
      void teamCommands.teamQueries(worktree).then(
        (result) => {
          if (result.status !== "ok" || useWorkspaceStore.getState().selectedWorktreePath !== worktree) return;
          setState({ worktree, list: result.data });
        },
        () => {},
      );
    },
    [worktree],
  );
  return state.worktree === worktree ? state.list : [];
}

const REPORT_KINDS = new Set(["done", "failed", "noReport"]);

/** The changes of the turn behind a report; null while unknown or when there are none. */
export function useTurnChanges(messageId: string | null, kind: string | null): TurnChanges | null {
  const [state, setState] = useState<{ id: string | null; changes: TurnChanges | null }>({ id: null, changes: null });
  const report = messageId !== null && kind !== null && REPORT_KINDS.has(kind);
  useEvents(
    ["teamChanged"],
    () => {
      if (!report || messageId === null) return;
      void teamCommands.teamTurnChanges(messageId).then(
        (result) => {
          if (result.status === "ok") setState({ id: messageId, changes: result.data });
        },
        () => {},
      );
    },
    [messageId, report],
  );
  if (!report || state.id !== messageId || state.changes === null) return null;
  return { ...state.changes, startedAt: state.changes.startedAt ?? 0, endedAt: state.changes.endedAt ?? 0 };
}

export const OPENS_IN_CHANGES = new Set(["added", "modified", "staged"]);

/**
 * Opens a file of a turn as a diff in the worktree's Changes; unsafe paths do nothing. The file is
 * read after the tab opens: a read that fails is said with the same toast as a failed opening.
 */
export function openTurnFile(worktree: string, file: TurnChangeFile): void {
  if (!OPENS_IN_CHANGES.has(file.kind) || !isSafeRelativePath(file.path)) return;
  if (file.originalPath !== null && !isSafeRelativePath(file.originalPath)) return;
  const failed = () => toast.error(teamCopy.context.openFailed);
  const tabOf = () => useEditorStore.getState().files[worktree]?.find((tab) => tab.path === file.path);
  try {
    useWorkspaceStore.getState().selectWorktree(worktree);
    usePanelViewStore.getState().setView("changes");
    useEditorStore.getState().open(worktree, file.path, { preview: false, view: "diff", originalPath: file.originalPath });
  } catch {
    failed();
    return;
  }
  const settled = (status: string | undefined) => status !== "loading";
  if (settled(tabOf()?.status)) {
    if (tabOf()?.status === "error") failed();
    return;
  }
  const stop = useEditorStore.subscribe(() => {
    const status = tabOf()?.status;
    if (!settled(status)) return;
    stop();
    if (status === "error") failed();
  });
}
