// The active tab of a worktree: its text in the editor, an image, or its changes as a diff.
import { ChevronLeft, ChevronRight } from "lucide-react";
import type { ReactNode } from "react";
import { toast } from "sonner";
import { changesOf, useChangesStore } from "../changes/changes-store";
import { errorMessage } from "../ipc/error-message";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { ChangedFile } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useRightPanelStore } from "../stores/right-panel-store";
import { saveAndReport } from "./autosave";
import { changedNeighbours } from "./change-neighbours";
import { CodeEditor } from "./CodeEditor";
import { setDiffLayout, useDiffLayout } from "./diff-layout";
import { DiffView } from "./DiffView";
import { documentId, liveTexts } from "./document-registry";
import { displayedPath, openReviewDiff, useEditorStore, type EditorTab, type TabDiffSource } from "./editor-store";
import { isImagePath } from "./language";

const copy = uiCopy.editor;
const diffText = uiCopy.diff;

// The bars end before the context panel's toggle where it sits over their right end.
const BAR_PADDING = "pl-3 pr-[max(0.75rem,var(--editor-bar-end,0px))]";
const buttonClass = "rounded-md px-2 py-0.5 text-meta hover:bg-accent disabled:pointer-events-none disabled:opacity-40 aria-pressed:bg-accent";

function ToggleGroup<T extends string>({ label, options, value, onChange, disabled = {} }: {
  label: string;
  options: [T, string][];
  value: T | null;
  onChange: (value: T) => void;
  disabled?: Partial<Record<T, boolean>>;
}) {
  return (
    <div role="group" aria-label={label} className="flex items-center gap-0.5 rounded-md border border-input p-0.5">
      {options.map(([option, text]) => (
        <button key={option} type="button" aria-pressed={value === option} disabled={disabled[option]} className={buttonClass} onClick={() => onChange(option)}>
          {text}
        </button>
      ))}
    </div>
  );
}

const useChangedFile = (worktree: string, path: string): ChangedFile | undefined =>
  useChangesStore((s) => changesOf(s, worktree).files.find((file) => file.path === path));

function OpenError({ worktree, tab }: { worktree: string; tab: EditorTab }) {
  const reload = useEditorStore((s) => s.reload);
  const text =
    tab.errorKind === "fileTooLarge" ? copy.tooLarge : tab.errorKind === "binaryFile" ? copy.binary : tab.errorKind === "notAFile" ? copy.notAFile : tab.error || copy.openFailed;
  return (
    <div role="alert" className="flex flex-col items-start gap-2 p-4">
      <p data-selectable>{text}</p>
      {tab.errorKind === null && (
        <button type="button" className="rounded-md border border-input px-2 py-1 hover:bg-accent" onClick={() => void reload(worktree, tab.path)}>
          {copy.retry}
        </button>
      )}
    </div>
  );
}

function ConflictBanner({ worktree, tab }: { worktree: string; tab: EditorTab }) {
  const reload = useEditorStore((s) => s.reload);
  const overwrite = () => {
    const text = liveTexts.get(documentId(worktree, tab.path))?.() ?? tab.text;
    void saveAndReport(worktree, tab.path, text, true);
  };
  return (
    <div role="alert" className="flex items-center gap-3 border-b border-[var(--attention)]/40 bg-[var(--attention)]/10 px-3 py-2">
      <div className="min-w-0 flex-1">
        <p className="font-medium">{copy.conflictTitle}</p>
        <p className="text-meta text-muted-foreground">{copy.conflictBody}</p>
      </div>
      <button type="button" className="rounded-md border border-input px-2 py-1 hover:bg-accent" onClick={() => void reload(worktree, tab.path)}>
        {copy.reloadFromDisk}
      </button>
      <button type="button" className="rounded-md bg-primary px-2 py-1 text-primary-foreground hover:opacity-90" onClick={overwrite}>
        {copy.overwrite}
      </button>
    </div>
  );
}

function EditView({ worktree, tab }: { worktree: string; tab: EditorTab }) {
  const changed = useChangedFile(worktree, tab.path);
  const image = isImagePath(tab.path);
  let body: ReactNode;
  if (tab.status === "loading") body = <p className="p-4 text-muted-foreground">{copy.opening}</p>;
  else if (tab.status === "error") body = <OpenError worktree={worktree} tab={tab} />;
  else if (image)
    body = (
      <div className="flex h-full items-center justify-center overflow-auto p-4">
        {tab.imageUrl && <img src={tab.imageUrl} alt={copy.image(tab.name)} className="max-h-full max-w-full object-contain" />}
      </div>
    );
  else body = <CodeEditor worktree={worktree} tab={tab} />;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className={`flex h-8 shrink-0 items-center gap-2 border-b border-hairline ${BAR_PADDING}`}>
        <span className="min-w-0 truncate font-mono text-meta text-muted-foreground" data-selectable title={tab.path}>{tab.path}</span>
        <span className="text-meta text-muted-foreground">{tab.saving ? copy.saving : tab.dirty ? copy.unsaved : ""}</span>
        <span className="flex-1" />
        {changed && !image && (
          <button type="button" className={buttonClass} onClick={() => openReviewDiff(worktree, tab.path, changed.originalPath)}>
            {copy.viewDiff}
          </button>
        )}
      </div>
      {tab.conflict && <ConflictBanner worktree={worktree} tab={tab} />}
      <div className="min-h-0 flex-1">{body}</div>
    </div>
  );
}

async function stageOrUnstage(worktree: string, file: ChangedFile, stage: boolean) {
  try {
    await unwrapResult(stage ? commands.stageChange(worktree, file.path) : commands.unstageChange(worktree, file.path, file.originalPath));
  } catch (error) {
    toast.error(stage ? diffText.stageFailed : diffText.unstageFailed, { description: errorMessage(error) });
  }
  void useChangesStore.getState().refresh(worktree);
}

function DiffToolbar({ worktree, tab }: { worktree: string; tab: EditorTab }) {
  const store = useEditorStore.getState();
  const layout = useDiffLayout();
  const path = displayedPath(tab);
  const files = useChangesStore((s) => changesOf(s, worktree).files);
  const changed = files.find((file) => file.path === path);
  const review = tab.reviewPath !== undefined;
  const image = isImagePath(path);
  const { previous, next } = changedNeighbours(files, path);
  const goTo = (file: ChangedFile) => {
    if (review) openReviewDiff(worktree, file.path, file.originalPath);
    else store.open(worktree, file.path, { preview: true, view: "diff", originalPath: file.originalPath });
  };
  return (
    <div role="toolbar" aria-label={diffText.toolbar} className={`flex min-h-9 shrink-0 flex-wrap items-center gap-x-2 gap-y-1 border-b border-hairline py-1 ${BAR_PADDING}`}>
      <span className="min-w-0 truncate font-mono text-meta text-muted-foreground" data-selectable title={path}>{path}</span>
      {tab.commit && <span className="rounded bg-accent px-1.5 text-meta">{diffText.commit(tab.commit.hash.slice(0, 7))}</span>}
      <span className="flex-1" />
      {!tab.commit && (
        <ToggleGroup<TabDiffSource["kind"]>
          label={diffText.compareWith}
          options={[["head", diffText.head], ["staged", diffText.staged], ["unstaged", diffText.unstaged], ["base", diffText.base]]}
          value={tab.diffSource.kind}
          onChange={(kind) => store.setDiffSource(worktree, tab.path, { kind })}
        />
      )}
      <ToggleGroup label={diffText.layout} options={[["unified", diffText.unified], ["split", diffText.split]]} value={layout} onChange={setDiffLayout} />
      {review ? (
        <button
          type="button"
          className={buttonClass}
          onClick={() => {
            useRightPanelStore.getState().expandSection(null);
            store.open(worktree, path, { view: "edit" });
          }}
        >
          {diffText.open}
        </button>
      ) : (
        <ToggleGroup
          label={diffText.view}
          options={[["edit", diffText.edit], ["diff", diffText.diff]]}
          value={tab.view}
          onChange={(view) => store.setView(worktree, tab.path, view)}
          disabled={{
            edit: tab.commit !== null || image || (tab.status === "error" && tab.view !== "edit"),
            diff: image || (!changed && tab.view !== "diff" && tab.commit === null),
          }}
        />
      )}
      {previous && (
        <button type="button" aria-label={diffText.previous} title={diffText.previous} className={buttonClass} onClick={() => goTo(previous)}>
          <ChevronLeft size={14} />
        </button>
      )}
      {next && (
        <button type="button" aria-label={diffText.next} title={diffText.next} className={buttonClass} onClick={() => goTo(next)}>
          <ChevronRight size={14} />
        </button>
      )}
      {changed && changed.unstaged !== "conflicted" && (
        <button type="button" className={buttonClass} onClick={() => void stageOrUnstage(worktree, changed, changed.unstaged !== null)}>
          {changed.unstaged !== null ? diffText.stage : diffText.unstage}
        </button>
      )}
    </div>
  );
}

export function FileEditor({ worktree, tab }: { worktree: string; tab: EditorTab }) {
  const layout = useDiffLayout();
  if (tab.view === "edit") return <EditView worktree={worktree} tab={tab} />;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <DiffToolbar worktree={worktree} tab={tab} />
      <div className="min-h-0 flex-1">
        <DiffView worktree={worktree} tab={tab} layout={layout} />
      </div>
    </div>
  );
}
