// The actions menu of a tree row, opened by a right click, the Context Menu key or Shift+F10.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { ChevronRight } from "lucide-react";
import type { ReactNode } from "react";
import type { ChangedFile } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useEditorStore } from "../editor/editor-store";
import { absolutePath, copyText, openFile, openFolderInTerminal, revealInFileManager } from "./file-actions";
import type { FileDialogRequest } from "./FileDialogs";
import { isRemoteWorktree } from "./remote-worktree";
import type { EntryRow } from "./tree-rows";

const copy = uiCopy.files;

const itemClass =
  "flex cursor-default select-none items-center gap-2 rounded-sm px-2 py-1 outline-none data-[disabled]:opacity-40 data-[highlighted]:bg-accent";
const contentClass = "z-50 min-w-[200px] rounded-md border bg-popover p-1 text-popover-foreground shadow-lg";

export type RowMenuActions = {
  ask(request: FileDialogRequest): void;
  searchIn(directory: string): void;
};

function Item({ children, onSelect, disabled, destructive }: { children: ReactNode; onSelect?: () => void; disabled?: boolean; destructive?: boolean }) {
  return (
    <ContextMenu.Item disabled={disabled} onSelect={onSelect} className={`${itemClass} ${destructive ? "text-destructive" : ""}`}>
      {children}
    </ContextMenu.Item>
  );
}

const Separator = () => <ContextMenu.Separator className="my-1 h-px bg-border" />;

export function FileRowMenuContent({ worktree, row, change, actions }: { worktree: string; row: EntryRow; change: ChangedFile | undefined; actions: RowMenuActions }) {
  const remote = isRemoteWorktree(worktree);
  const absolute = absolutePath(worktree, row.path);
  return (
    <ContextMenu.Portal>
      <ContextMenu.Content aria-label={copy.actionsFor(row.name)} className={contentClass}>
        {row.directory ? (
          <>
            <Item onSelect={() => actions.ask({ kind: "create", directory: row.path, folder: false })}>{copy.newFileHere}</Item>
            <Item onSelect={() => actions.ask({ kind: "create", directory: row.path, folder: true })}>{copy.newFolderHere}</Item>
            <Item onSelect={() => actions.searchIn(row.path)}>{copy.searchInFolder}</Item>
            <Separator />
            <Item onSelect={() => void openFolderInTerminal(worktree, row.path)}>{copy.openInTerminal}</Item>
          </>
        ) : (
          <>
            <Item onSelect={() => openFile(worktree, row.path, true)}>{copy.open}</Item>
            <Item onSelect={() => openFile(worktree, row.path, false)}>{copy.openAndPin}</Item>
            {change && (
              <Item onSelect={() => useEditorStore.getState().open(worktree, row.path, { view: "diff", originalPath: change.originalPath })}>
                {copy.viewDiff}
              </Item>
            )}
            <Separator />
            {!row.symlink && <Item onSelect={() => actions.ask({ kind: "rename", path: row.path })}>{copy.renameFile}</Item>}
            <Item onSelect={() => actions.ask({ kind: "send", path: row.path })}>{copy.sendToAgent}</Item>
          </>
        )}
        <Separator />
        <Item onSelect={() => void copyText(row.path)}>{copy.copyRelativePath}</Item>
        <ContextMenu.Sub>
          <ContextMenu.SubTrigger className={itemClass}>
            {copy.moreActions}
            <ChevronRight size={12} className="ml-auto" aria-hidden />
          </ContextMenu.SubTrigger>
          <ContextMenu.Portal>
            <ContextMenu.SubContent className={contentClass}>
              {absolute !== null && <Item onSelect={() => void copyText(absolute)}>{copy.copyPath}</Item>}
              {remote ? (
                <Item disabled>{copy.openContainingFolderRemote}</Item>
              ) : (
                <Item onSelect={() => void revealInFileManager(worktree, row.path)}>{copy.openContainingFolder}</Item>
              )}
            </ContextMenu.SubContent>
          </ContextMenu.Portal>
        </ContextMenu.Sub>
        {(!row.directory || row.symlink) && (
          <>
            <Separator />
            <Item destructive onSelect={() => actions.ask({ kind: "delete", path: row.path, link: row.symlink })}>
              {row.symlink ? copy.deleteLink : copy.deleteFile}
            </Item>
          </>
        )}
      </ContextMenu.Content>
    </ContextMenu.Portal>
  );
}
