// A saved terminal change remembers what it replaced, so that it can be undone while nothing else
// changed the same fields since.
import type { AppConfig, TerminalConfig } from "../ipc/types";
import type { SaveQueue } from "./save-queue";

export type TerminalPatch = Partial<TerminalConfig>;
export type UndoOutcome = "undone" | "changedAgain";

function withTerminal(config: AppConfig, patch: TerminalPatch): AppConfig {
  return { ...config, terminal: { ...config.terminal, ...patch } };
}

/** Saves `patch`; resolves with the undo of this change. */
export async function saveTerminalChange(
  queue: SaveQueue,
  current: () => AppConfig,
  save: (config: AppConfig) => Promise<unknown>,
  patch: TerminalPatch,
): Promise<() => Promise<UndoOutcome>> {
  const keys = Object.keys(patch) as (keyof TerminalConfig)[];
  const previous = await queue.run(async () => {
    const config = current();
    const before: TerminalPatch = {};
    for (const key of keys) Object.assign(before, { [key]: config.terminal[key] });
    await save(withTerminal(config, patch));
    return before;
  });
  return () =>
    queue.run(async () => {
      const config = current();
      if (!keys.every((key) => config.terminal[key] === patch[key])) return "changedAgain";
      await save(withTerminal(config, previous));
      return "undone";
    });
}
