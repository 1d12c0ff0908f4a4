import type { WorktreeInfo } from "../../ipc/types";
import { worktreeLabel } from "./worktree-label";

/** A text that names the worktree by its label (from `format`), the label in italics when it is a detached commit. */
export function WorktreeTitle({ worktree, format }: { worktree: WorktreeInfo; format(label: string): string }) {
  const label = worktreeLabel(worktree);
  const text = format(label.text);
  const at = text.indexOf(label.text);
  if (!label.detached || at < 0) return <>{text}</>;
  return <>{text.slice(0, at)}<em>{label.text}</em>{text.slice(at + label.text.length)}</>;
}
