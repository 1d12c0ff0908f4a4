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
  /** Applies a config-changed payload; one of another shape is dropped and the settings are read again. */
  applyChanged(payload: unknown): void;
};

// Every section of the settings, so a snapshot missing one is refused.
const SECTIONS: Record<keyof AppConfig, true> = {
  terminal: true,
  worktrees: true,
  agents: true,
  git: true,
  orchestration: true,
  notifications: true,
  browser: true,
  usage: true,
  updates: true,
  bots: true,
  performance: true,
};

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

const isConfig = (value: unknown): value is AppConfig =>
  isRecord(value) && Object.keys(SECTIONS).every((section) => isRecord(value[section]));

/** Whether a value has the shape of a settings snapshot, as far as the views rely on it. */
export function isConfigSnapshot(value: unknown): value is ConfigSnapshot {
  return (
    isRecord(value) &&
    isConfig(value.config) &&
    isConfig(value.defaults) &&
    Array.isArray(value.issues) &&
    value.issues.every((issue) => isRecord(issue) && typeof issue.key === "string" && typeof issue.message === "string") &&
    typeof value.path === "string" &&
    typeof value.fileExists === "boolean" &&
    typeof value.fileBroken === "boolean"
  );
}

export const useConfigStore = create<ConfigState>((set, get) => ({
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
  applyChanged(payload) {
    const snapshot = isRecord(payload) ? payload.snapshot : undefined;
    if (isConfigSnapshot(snapshot)) {
      set({ snapshot });
      return;
    }
    console.warn("vesk: a config-changed event of another shape was dropped; reading the settings again");
    void get().load();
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
