// Lines added and removed in a worktree's uncommitted changes, for the context panel's overview.
import { useEffect, useMemo } from "react";
import { lineTotals } from "./change-sections";
import { listenForChanges } from "./changes-feed";
import { changesOf, useChangesStore } from "./changes-store";

export function useChangeSummary(worktreePath: string | null): { added: number; removed: number } {
  useEffect(() => {
    listenForChanges();
  }, []);
  const files = useChangesStore((state) => changesOf(state, worktreePath).files);
  return useMemo(() => lineTotals(files), [files]);
}
