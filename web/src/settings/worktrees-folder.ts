// The worktrees folder setting: where a sample worktree would land, and a saved change that can be
// undone while the folder still holds what it saved.
import type { AppConfig } from "../ipc/types";
import type { SaveQueue } from "./save-queue";

const SAMPLE_PROJECT = "vesk-ide";
const SAMPLE_WORKTREE = "my-feature";

const withoutTrailingSlashes = (text: string) => text.replace(/\/+$/, "");

/**
 * Where the sample worktree would be created for the folder text `text`; null when the text is
 * neither empty, home-relative nor absolute. `home` is the user's home folder, null while unknown.
 */
export function exampleDestination(text: string, home: string | null): string | null {
  if (text.trim() === "") return ["…", `${SAMPLE_PROJECT}-worktrees`, SAMPLE_WORKTREE].join("/");
  if (text === "~" || text.startsWith("~/")) {
    const base = home === null ? "~" : withoutTrailingSlashes(home);
    const rest = withoutTrailingSlashes(text.slice(2));
    return [base, ...(rest ? [rest] : []), SAMPLE_PROJECT, SAMPLE_WORKTREE].join("/");
  }
  if (text.startsWith("/")) return [withoutTrailingSlashes(text), SAMPLE_PROJECT, SAMPLE_WORKTREE].join("/");
  return null;
}

export type FolderUndoOutcome = "restored" | "changedAgain";

const withDirectory = (config: AppConfig, directory: string | null): AppConfig => ({
  ...config,
  worktrees: { ...config.worktrees, directory },
});

/** Saves `directory`; resolves with the undo of this change. */
export async function saveWorktreesFolder(
  queue: SaveQueue,
  current: () => AppConfig,
  save: (config: AppConfig) => Promise<unknown>,
  directory: string | null,
): Promise<() => Promise<FolderUndoOutcome>> {
  const previous = await queue.run(async () => {
    const config = current();
    await save(withDirectory(config, directory));
    return config.worktrees.directory;
  });
  return () =>
    queue.run(async () => {
      const config = current();
      if (config.worktrees.directory !== directory) return "changedAgain";
      await save(withDirectory(config, previous));
      return "restored";
    });
}
