// The entries of the New terminal menu, read once per page; the list never changes while it runs.
import { useEffect, useState } from "react";
import { commands } from "../ipc/ipc-result";
import type { HarnessId, TerminalPreset } from "../ipc/types";

let presets: TerminalPreset[] | null = null;
let loading: Promise<TerminalPreset[]> | null = null;

export function loadPresets(): Promise<TerminalPreset[]> {
  loading ??= commands.agentPresets().then(
    (list) => (presets = list),
    (error) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The presets once read; empty until then. */
export function knownPresets(): TerminalPreset[] {
  return presets ?? [];
}

export function presetLabel(harness: HarnessId | null): string | null {
  return knownPresets().find((p) => p.harness !== null && p.harness === harness)?.label ?? null;
}

export function usePresets(): TerminalPreset[] {
  const [list, setList] = useState<TerminalPreset[]>(knownPresets);
  useEffect(() => {
    let live = true;
    loadPresets().then(
      (loaded) => live && setList(loaded),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return list;
}
