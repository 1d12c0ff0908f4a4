import { create } from "zustand";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import type { AppConfig, ConfigSnapshot, TerminalConfig } from "../ipc/types";

type ConfigState = {
  snapshot: ConfigSnapshot | null;
  loadError: string | null;
  load(): Promise<void>;
  save(config: AppConfig): Promise<ConfigSnapshot>;
  apply(snapshot: ConfigSnapshot): void;
};

export const useConfigStore = create<ConfigState>((set) => ({
  snapshot: null,
  loadError: null,
  async load() {
    try {
      const snapshot = await unwrapResult(commands.getConfig());
      set({ snapshot, loadError: null });
    } catch (error) {
      set({ loadError: errorMessage(error) });
    }
  },
  async save(config) {
    const snapshot = await unwrapResult(commands.updateConfig(config));
    set({ snapshot });
    return snapshot;
  },
  apply(snapshot) {
    set({ snapshot });
  },
}));

/** The current settings; reading them before the first snapshot is a programming error. */
export function currentConfig(): AppConfig {
  const snapshot = useConfigStore.getState().snapshot;
  if (!snapshot) throw new Error("the config is read before its first snapshot");
  return snapshot.config;
}

export function useConfig(): AppConfig | null {
  return useConfigStore((state) => state.snapshot?.config ?? null);
}

export function useTerminalConfig(): TerminalConfig | null {
  return useConfigStore((state) => state.snapshot?.config.terminal ?? null);
}

export const PLAN_USAGE_PROVIDERS = ["claude", "codex"] as const;

/** The short form of a settings error: the text after the first ": ", or the whole text. */
export function shortConfigMessage(message: string): string {
  const at = message.indexOf(": ");
  return at < 0 ? message : message.slice(at + 2);
}
