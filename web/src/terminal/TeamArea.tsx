// Placeholder until the terminals land: the Team view of a worktree.
export function TeamArea(_props: { worktreePath: string; active: boolean }) {
  return null;
}
