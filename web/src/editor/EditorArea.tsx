// The editor for the active file of a worktree, and the open-file tabs in the page header.
import { lazy, Suspense, type CSSProperties } from "react";
import { activeTabOf, useEditorStore } from "./editor-store";

export { EditorTabs } from "./FileTabs";

// The code editor and its diff view load with the first open file, not with the page.
const FileEditor = lazy(() => import("./FileEditor").then((module) => ({ default: module.FileEditor })));

// The docked context panel floats 8 px from the right edge with its 28 px toggle 32 px to its left:
// its width at each window size (282, 246 or 230 px) plus those 40 px and a 4 px gap.
const RESERVE_RIGHT = "pr-[326px] max-[1120px]:pr-[290px] max-[1000px]:pr-[274px]";
// With the panel closed its toggle stays at the top right corner, 4 px in: the file's bars end
// before it (the text below keeps the full width).
const TOGGLE_ROOM = { "--editor-bar-end": "40px" } as CSSProperties;

/** What the context panel takes at the right: its whole width while docked open, or only its toggle. */
export type RightReserve = "panel" | "toggle" | "none";

export function EditorArea({ worktreePath, reserveRight }: { worktreePath: string; reserveRight: RightReserve }) {
  const tab = useEditorStore((s) => activeTabOf(s, worktreePath));
  if (!tab) return null;
  return (
    <div className={`h-full min-h-0 bg-background ${reserveRight === "panel" ? RESERVE_RIGHT : ""}`} style={reserveRight === "toggle" ? TOGGLE_ROOM : undefined}>
      <Suspense fallback={null}>
        <FileEditor key={`${worktreePath}\0${tab.path}`} worktree={worktreePath} tab={tab} />
      </Suspense>
    </div>
  );
}
