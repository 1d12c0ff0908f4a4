// The open-file tabs of a worktree, in the workspace header.
import { X } from "lucide-react";
import { useRef } from "react";
import { FileIcon } from "../files/FileIcon";
import { useBrowserStore } from "../browser/browser-store";
import { uiCopy } from "../lib/ui-copy";
import { useDialogStore } from "../stores/dialog-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { displayedPath, lastSegment, useEditorStore, type EditorTab } from "./editor-store";

const copy = uiCopy.editor;

/** Closes a clean tab at once; a dirty one asks first. */
export function askCloseTab(worktree: string, tab: EditorTab): void {
  if (tab.dirty) useDialogStore.getState().askCloseFile({ worktreePath: worktree, path: tab.path });
  else useEditorStore.getState().close(worktree, tab.path);
}

/** Brings a tab's editor forward: closes the browser view and the expanded context section over it. */
export function bringEditorForward(): void {
  useBrowserStore.getState().setOpen(false);
  useRightPanelStore.getState().expandSection(null);
}

export function EditorTabs({ worktreePath }: { worktreePath: string }) {
  const tabs = useEditorStore((s) => s.files[worktreePath]);
  const active = useEditorStore((s) => s.activeFile[worktreePath] ?? null);
  const listRef = useRef<HTMLDivElement>(null);
  if (!tabs || tabs.length === 0) return null;

  const activate = (tab: EditorTab) => {
    useEditorStore.getState().show(worktreePath, tab.path);
    bringEditorForward();
  };
  const moveFocus = (index: number) => {
    const next = tabs[(index + tabs.length) % tabs.length];
    activate(next);
    requestAnimationFrame(() => listRef.current?.querySelector<HTMLElement>(`[data-tab-path="${CSS.escape(next.path)}"]`)?.focus());
  };

  return (
    <div ref={listRef} role="tablist" aria-label={copy.openFiles} className="flex min-w-0 items-stretch overflow-x-auto">
      {tabs.map((tab, index) => {
        const selected = tab.path === active;
        return (
          <div
            key={tab.path}
            role="tab"
            tabIndex={selected ? 0 : -1}
            aria-selected={selected}
            aria-keyshortcuts="Delete"
            data-tab-path={tab.path}
            title={displayedPath(tab)}
            className={`group flex h-8 shrink-0 cursor-default items-center gap-1.5 border-b-2 px-2 text-meta ${selected ? "border-[var(--agent)] bg-accent/50" : "border-transparent hover:bg-accent/30"}`}
            onClick={() => activate(tab)}
            onDoubleClick={() => useEditorStore.getState().pin(worktreePath, tab.path)}
            onKeyDown={(event) => {
              if (event.key === "Delete") askCloseTab(worktreePath, tab);
              else if (event.key === "ArrowLeft") moveFocus(index - 1);
              else if (event.key === "ArrowRight") moveFocus(index + 1);
              else return;
              event.preventDefault();
            }}
          >
            <FileIcon name={lastSegment(displayedPath(tab))} size={13} />
            <span className={tab.preview ? "italic" : undefined}>
              {tab.name}
              {tab.preview && <span className="sr-only"> {copy.preview}</span>}
              {tab.dirty && <span className="sr-only"> {copy.unsaved}</span>}
            </span>
            {/* The pointer's close mark: a tab holds no control of its own, and the keyboard closes it with Delete. */}
            <span
              aria-hidden
              title={copy.closeTab(tab.name)}
              data-close-tab=""
              className={`relative flex size-4 items-center justify-center rounded hover:bg-accent ${selected || tab.dirty ? "" : "opacity-0 group-hover:opacity-100"}`}
              onClick={(event) => {
                event.stopPropagation();
                askCloseTab(worktreePath, tab);
              }}
            >
              {tab.dirty ? (
                <>
                  <span aria-hidden className="size-2 rounded-full bg-foreground group-hover:hidden" />
                  <X size={12} aria-hidden className="hidden group-hover:block" />
                </>
              ) : (
                <X size={12} aria-hidden />
              )}
            </span>
          </div>
        );
      })}
    </div>
  );
}
