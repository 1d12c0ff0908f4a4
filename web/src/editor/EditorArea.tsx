// The editor for the active file of a worktree, and the open-file tabs in the page header.
import { lazy, Suspense } from "react";
import { activeTabOf, useEditorStore } from "./editor-store";

export { EditorTabs } from "./FileTabs";

// The code editor and its diff view load with the first open file, not with the page.
const FileEditor = lazy(() => import("./FileEditor").then((module) => ({ default: module.FileEditor })));

export function EditorArea({ worktreePath, reserveRight }: { worktreePath: string; reserveRight: boolean }) {
  const tab = useEditorStore((s) => activeTabOf(s, worktreePath));
  if (!tab) return null;
  return (
    <div className={`h-full min-h-0 bg-background ${reserveRight ? "pr-[282px] max-[1120px]:pr-[246px] max-[1000px]:pr-[230px]" : ""}`}>
      <Suspense fallback={null}>
        <FileEditor key={`${worktreePath}\0${tab.path}`} worktree={worktreePath} tab={tab} />
      </Suspense>
    </div>
  );
}
