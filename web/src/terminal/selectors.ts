// Placeholder until the terminal store lands: no terminal runs, so a worktree has none to close.
export function closeWorktreeTerminals(_worktreePath: string): Promise<void> {
  return Promise.resolve();
}
