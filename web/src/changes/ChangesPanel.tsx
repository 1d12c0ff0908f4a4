// Placeholder until the changes panel lands.
export function ChangesPanel(_props: { worktreePath: string; mode: "compact" | "expanded" }) {
  return null;
}
