// Placeholder until the changes store lands: no changed lines are known.
const NONE = { added: 0, removed: 0 };

export function useChangeSummary(_worktreePath: string | null): { added: number; removed: number } {
  return NONE;
}
