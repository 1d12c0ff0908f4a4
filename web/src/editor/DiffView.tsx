// A tab's changes as a read-only diff: unified (one document, deleted lines inline) or split.
import { getChunks, MergeView, unifiedMergeView } from "@codemirror/merge";
import { EditorSelection, EditorState, type Extension } from "@codemirror/state";
import { EditorView, lineNumbers } from "@codemirror/view";
import { useEffect, useRef, useState } from "react";
import { changesOf, useChangesStore } from "../changes/changes-store";
import { commands, IpcRequestError, unwrapResult } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import type { ChangedFile, DiffSource, FileDiff, IpcErrorKind } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useLanguageMode } from "./CodeEditor";
import type { DiffLayout } from "./diff-layout";
import { documentId, savedStates } from "./document-registry";
import { editorAppearance } from "./editor-theme";
import { displayedPath, type EditorTab } from "./editor-store";

const copy = uiCopy.diff;
const COLLAPSE = { margin: 3, minSize: 6 };

type DiffRead =
  | { status: "loading" }
  | { status: "ready"; original: string; modified: string }
  | { status: "error"; message: string; kind: IpcErrorKind | null };

/** What a tab's diff compares, and the former path it passes: none when comparing unstaged
 * changes of a file whose unstaged change is not a rename or copy. */
export function diffRequest(tab: Pick<EditorTab, "commit" | "diffSource" | "originalPath">, changed: ChangedFile | undefined): { source: DiffSource; originalPath: string | null } {
  const source: DiffSource = tab.commit ? { kind: "commit", hash: tab.commit.hash } : tab.diffSource;
  const passesOriginal = !(source.kind === "unstaged" && changed?.unstaged !== "renamed" && changed?.unstaged !== "copied");
  return { source, originalPath: passesOriginal ? tab.originalPath : null };
}

/** Reads the diff again whenever what it compares changes; an identical answer keeps the display. */
function useDiff(worktree: string, tab: EditorTab, retry: number): DiffRead {
  const path = displayedPath(tab);
  const changes = useChangesStore((s) => changesOf(s, worktree));
  const changed = changes.files.find((file) => file.path === path);
  const { source, originalPath } = diffRequest(tab, changed);
  const [read, setRead] = useState<DiffRead>({ status: "loading" });
  const sourceKey = JSON.stringify(source);

  useEffect(() => {
    let live = true;
    unwrapResult(commands.readFileDiff(worktree, path, originalPath, JSON.parse(sourceKey) as DiffSource)).then(
      (diff: FileDiff) => {
        if (!live) return;
        const original = diff.original ?? "";
        const modified = diff.modified ?? "";
        setRead((old) => (old.status === "ready" && old.original === original && old.modified === modified ? old : { status: "ready", original, modified }));
      },
      (error: unknown) => {
        if (live) setRead({ status: "error", message: errorMessage(error), kind: error instanceof IpcRequestError ? error.kind : null });
      },
    );
    return () => {
      live = false;
    };
  }, [worktree, path, originalPath, sourceKey, tab.revision, changes.version, retry]);
  return read;
}

function MergeDisplay({ original, modified, layout, mode, label }: { original: string; modified: string; layout: DiffLayout; mode: Extension | null; label: string }) {
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const base: Extension[] = [
      lineNumbers(),
      EditorState.readOnly.of(true),
      EditorView.editable.of(false),
      EditorView.contentAttributes.of({ "aria-label": label }),
      editorAppearance,
      mode ?? [],
    ];
    const toFirstChange = (view: EditorView, position: number | undefined) => {
      if (position !== undefined) view.dispatch({ selection: EditorSelection.cursor(position), effects: EditorView.scrollIntoView(position, { y: "center" }) });
    };
    if (layout === "split") {
      const merge = new MergeView({
        a: { doc: original, extensions: base },
        b: { doc: modified, extensions: base },
        parent: host.current!,
        gutter: true,
        highlightChanges: true,
        collapseUnchanged: COLLAPSE,
      });
      toFirstChange(merge.b, merge.chunks[0]?.fromB);
      return () => merge.destroy();
    }
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: modified,
        extensions: [...base, unifiedMergeView({ original, gutter: true, highlightChanges: true, mergeControls: false, collapseUnchanged: COLLAPSE })],
      }),
    });
    toFirstChange(view, getChunks(view.state)?.chunks[0]?.fromB);
    return () => view.destroy();
  }, [original, modified, layout, mode, label]);
  return <div ref={host} className="h-full min-h-0 overflow-auto [&_.cm-mergeView]:min-h-full" />;
}

const NO_CHANGES = { head: copy.noChanges, staged: copy.noStagedChanges, unstaged: copy.noUnstagedChanges, base: copy.noBaseChanges } as const;

/** What an empty comparison says: the side compared against differs by source. */
function noChangesText(tab: EditorTab): string {
  return tab.commit ? copy.noCommitChanges : NO_CHANGES[tab.diffSource.kind as keyof typeof NO_CHANGES] ?? copy.noChanges;
}

export function DiffView({ worktree, tab, layout }: { worktree: string; tab: EditorTab; layout: DiffLayout }) {
  const [retry, setRetry] = useState(0);
  const read = useDiff(worktree, tab, retry);
  const path = displayedPath(tab);
  const { mode } = useLanguageMode(path);
  const inChangeList = useChangesStore((s) => changesOf(s, worktree).files.some((file) => file.path === path));

  if (read.status === "loading") return <p className="p-4 text-muted-foreground">{copy.reading}</p>;
  if (read.status === "error") {
    const detail = read.kind === "binaryFile" ? copy.binary : read.kind === "fileTooLarge" ? copy.tooLarge : read.message;
    return (
      <div role="alert" className="flex flex-col items-start gap-2 p-4">
        <p className="font-medium">{copy.readFailed}</p>
        <p className="text-muted-foreground" data-selectable>{detail}</p>
        {read.kind === null && (
          <button type="button" className="rounded-md border border-input px-2 py-1 hover:bg-accent" onClick={() => setRetry((n) => n + 1)}>
            {uiCopy.editor.retry}
          </button>
        )}
      </div>
    );
  }
  let modified = read.modified;
  if (!tab.commit && tab.reviewPath === undefined && tab.diffSource.kind === "head" && tab.dirty) {
    const saved = savedStates.get(documentId(worktree, tab.path));
    if (saved && saved.revision === tab.revision) modified = saved.state.doc.toString();
  }
  const comparesHead = !tab.commit && tab.diffSource.kind === "head";
  if (read.original === modified && (!comparesHead || !inChangeList)) return <p className="p-4 text-muted-foreground">{noChangesText(tab)}</p>;
  return <MergeDisplay original={read.original} modified={modified} layout={layout} mode={mode} label={copy.diffLabel(path)} />;
}
