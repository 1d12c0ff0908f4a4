// Placeholder until the editor lands: the active file's editor and the open-file tabs.
export function EditorArea(_props: { worktreePath: string; reserveRight: boolean }) {
  return null;
}

export function EditorTabs(_props: { worktreePath: string }) {
  return null;
}
