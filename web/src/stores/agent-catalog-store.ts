// The agent tools on this computer and the state of Vesk's hooks for each, with the agent presets
// of the New terminal menu. The menu offers only agents whose hooks are installed.
import { create } from "zustand";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { AgentEntry, HarnessId, TerminalPreset } from "../ipc/types";
import { loadPresets } from "../terminal/presets";

type AgentCatalogState = {
  /** One entry per harness, in table order; null until the first load. */
  entries: AgentEntry[] | null;
  /** The agent presets (the shell preset left out); empty until loaded. */
  presets: TerminalPreset[];
  /** Reads the catalog and the presets at once; rejects with the first failure. */
  load(): Promise<void>;
};

export const useAgentCatalogStore = create<AgentCatalogState>((set) => ({
  entries: null,
  presets: [],
  load: async () => {
    const [entries, presets] = await Promise.all([unwrapResult(commands.agentCatalog()), loadPresets()]);
    set({ entries, presets: presets.filter((preset) => preset.harness !== null) });
  },
}));

/** The harnesses whose hooks are installed: the agents other views offer. */
export function installedHarnesses(entries: AgentEntry[] | null): Set<HarnessId> {
  return new Set((entries ?? []).filter((entry) => entry.hooks.state === "installed").map((entry) => entry.harness));
}

/** The New terminal menu: the shell, then the agents whose hooks are installed. */
export function menuPresets(presets: TerminalPreset[], entries: AgentEntry[] | null): TerminalPreset[] {
  const installed = installedHarnesses(entries);
  return presets.filter((preset) => preset.harness === null || installed.has(preset.harness));
}
