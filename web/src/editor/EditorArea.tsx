// Placeholder of the editor area: the active file of a worktree.
import { useEditorStore } from "./editor-store";

export function EditorArea(props: { worktreePath: string; reserveRight: boolean }) {
  const active = useEditorStore((s) => s.activeFile[props.worktreePath] ?? null);
  return <div className="h-full min-h-0 p-3 font-mono text-meta text-muted-foreground">{active}</div>;
}

export function EditorTabs(_props: { worktreePath: string }) {
  return null;
}
