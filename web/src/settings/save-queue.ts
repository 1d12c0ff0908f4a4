// Settings changes run one after the other: each derives the new settings from the current ones.
import type { AppConfig, ConfigSnapshot } from "../ipc/types";

export type SaveDeps = {
  current(): AppConfig;
  save(config: AppConfig): Promise<ConfigSnapshot>;
};

export type Change = (config: AppConfig) => AppConfig;

export function createSaveQueue(deps: SaveDeps) {
  let tail: Promise<unknown> = Promise.resolve();
  /** Runs `task` after every earlier task; its failure reaches the caller, not the queue. */
  function run<T>(task: () => Promise<T>): Promise<T> {
    const next = tail.then(task, task);
    tail = next.catch(() => undefined);
    return next;
  }
  /** Applies a change to the current settings; an untouched result saves nothing. */
  function apply(change: Change): Promise<boolean> {
    return run(async () => {
      const before = deps.current();
      const after = change(before);
      if (after === before) return false;
      await deps.save(after);
      return true;
    });
  }
  return { run, apply };
}

export type SaveQueue = ReturnType<typeof createSaveQueue>;
