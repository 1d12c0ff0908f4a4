// Which agents may be handed a failure: those whose Vesk hooks are installed, so that their
// sessions are followed like any other agent's. Read from the agent catalog.
import { useMemo } from "react";
import type { AgentEntry, HarnessId, HookInstallStatus } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";

/** An agent is usable for fixing when its hook status says the hooks are installed. */
export function usableByHookStatus(status: Pick<HookInstallStatus, "state"> | null | undefined): boolean {
  return status?.state === "installed";
}

/** Whether each harness is usable, by the catalog's entries (none before the catalog was read). */
export function usableIn(entries: AgentEntry[] | null): (harness: HarnessId) => boolean {
  return (harness) => usableByHookStatus(entries?.find((entry) => entry.harness === harness)?.hooks);
}

/** The same for the catalog as it is now. */
export function usableHarness(): (harness: HarnessId) => boolean {
  return usableIn(useAgentCatalogStore.getState().entries);
}

/** The same for views, re-rendering when the catalog changes. */
export function useUsableHarness(): (harness: HarnessId) => boolean {
  const entries = useAgentCatalogStore((s) => s.entries);
  return useMemo(() => usableIn(entries), [entries]);
}
