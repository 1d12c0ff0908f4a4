// The changes panel of a worktree: its change list or its commits, then the commit form. Compact in
// the context panel; expanded into the workspace, beside the file view of the chosen file.
import { useEffect, useMemo } from "react";
import { EditorArea } from "../editor/EditorArea";
import { uiCopy } from "../lib/ui-copy";
import { useBackgroundFetch } from "./background-fetch";
import { buildSections, sectionTotals, stagedCount, type ChangeSection } from "./change-sections";
import { ChangeList } from "./ChangeList";
import { changesCopy } from "./changes-copy";
import { listenForChanges } from "./changes-feed";
import { changesOf, useChangesStore, type WorktreeChanges } from "./changes-store";
import { CommitForm } from "./CommitForm";
import { CommitHistory } from "./CommitHistory";
import { openChangeDiff, useActiveTab } from "./editor-link";
import { usePanelViewStore, type PanelView } from "./panel-view-store";

const copy = changesCopy;
const IMAGE_EXTENSIONS = new Set(["png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico"]);

const isImagePath = (path: string) => {
  const dot = path.lastIndexOf(".");
  return dot >= 0 && IMAGE_EXTENSIONS.has(path.slice(dot + 1).toLowerCase());
};

function ViewSwitch() {
  const view = usePanelViewStore((s) => s.view);
  const setView = usePanelViewStore((s) => s.setView);
  const option = (value: PanelView, label: string) => (
    <button
      type="button"
      role="radio"
      aria-checked={view === value}
      onClick={() => setView(value)}
      className={`h-6 flex-1 rounded px-2 text-meta font-medium ${view === value ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:text-foreground"}`}
    >
      {label}
    </button>
  );
  return (
    <div role="radiogroup" aria-label={copy.show} className="flex gap-0.5 rounded-md border border-input p-0.5">
      {option("changes", copy.showChanges)}
      {option("commits", copy.showCommits)}
    </div>
  );
}

function ListState({ worktreePath, changes, sections }: { worktreePath: string; changes: WorktreeChanges; sections: ChangeSection[] }) {
  const refresh = useChangesStore((s) => s.refresh);
  const note = (text: string) => <p className="py-2 text-meta text-muted-foreground">{text}</p>;
  if (changes.status === "error" && changes.files.length === 0) {
    return (
      <div role="alert" className="flex flex-col items-start gap-1.5 py-2">
        <p className="font-medium">{copy.readFailed}</p>
        <p className="text-meta text-muted-foreground" data-selectable>{changes.error}</p>
        <button type="button" onClick={() => void refresh(worktreePath)} className="rounded-md border border-input px-2 py-0.5 text-meta hover:bg-accent">
          {copy.retry}
        </button>
      </div>
    );
  }
  if (changes.version === 0 || (changes.status === "loading" && changes.files.length === 0)) return note(copy.reading);
  if (sections.length === 0) return note(copy.empty);
  return <ChangeList worktreePath={worktreePath} sections={sections} />;
}

function PanelBody({ worktreePath, compact, changes, sections }: { worktreePath: string; compact: boolean; changes: WorktreeChanges; sections: ChangeSection[] }) {
  const view = usePanelViewStore((s) => s.view);
  const totals = sectionTotals(sections);
  return (
    // In a short panel (a small window, a large page zoom) the list keeps room for a few rows and the
    // panel scrolls to the commit form instead.
    <div className="flex h-full min-h-0 flex-col gap-2 overflow-y-auto p-2">
      <ViewSwitch />
      {compact && view === "changes" && totals.files > 0 && (
        <p className="text-meta text-muted-foreground tabular-nums">{copy.summary(totals.files, totals.added, totals.removed)}</p>
      )}
      <div className="min-h-[8.5rem] flex-1 overflow-auto">
        {view === "changes" ? <ListState worktreePath={worktreePath} changes={changes} sections={sections} /> : <CommitHistory worktreePath={worktreePath} />}
      </div>
      <CommitForm worktreePath={worktreePath} staged={stagedCount(changes.files)} />
    </div>
  );
}

/** The file beside the expanded list: the chosen diff, or a hint. */
function ExpandedFileView({ worktreePath, changes, sections }: { worktreePath: string; changes: WorktreeChanges; sections: ChangeSection[] }) {
  const view = usePanelViewStore((s) => s.view);
  const activeTab = useActiveTab(worktreePath);
  // A review tab shows its file's diff under a path of its own.
  const activePath = activeTab && !activeTab.commit ? (activeTab.reviewPath ?? activeTab.path) : null;
  const activeChange = activePath === null ? undefined : changes.files.find((file) => file.path === activePath);
  const showsChange = activeTab !== null && activeChange !== undefined && (activeTab.view === "diff" || isImagePath(activeChange.path));
  const wanted = view !== "changes" || showsChange ? null : (activeChange ?? sections[0]?.entries[0]?.file ?? null);
  const wantedSection = wanted ? (sections.find((section) => section.entries.some((entry) => entry.file === wanted))?.id ?? null) : null;

  useEffect(() => {
    if (wanted && wantedSection) openChangeDiff(worktreePath, wanted, wantedSection, true);
  }, [worktreePath, wanted, wantedSection]);

  const hint = (text: string) => <p className="flex h-full items-center justify-center p-6 text-center text-muted-foreground">{text}</p>;
  if (view === "commits") return activeTab?.commit ? <EditorArea worktreePath={worktreePath} reserveRight="none" /> : hint(uiCopy.rightPanel.chooseCommitFile);
  if (changes.status === "ready" && sections.length === 0) return hint(copy.empty);
  return showsChange ? <EditorArea worktreePath={worktreePath} reserveRight="none" /> : null;
}

export function ChangesPanel({ worktreePath, mode }: { worktreePath: string | null; mode: "compact" | "expanded" }) {
  const path = worktreePath || null;
  const changes = useChangesStore((s) => changesOf(s, path));
  const sections = useMemo(() => buildSections(changes.files), [changes.files]);
  useEffect(() => {
    listenForChanges();
  }, []);
  useBackgroundFetch(path);

  if (path === null) return <p className="p-3 text-meta text-muted-foreground">{copy.noWorktree}</p>;
  if (mode === "compact") return <PanelBody worktreePath={path} compact changes={changes} sections={sections} />;
  return (
    <div className="@container h-full min-h-0">
      <div className="grid h-full min-h-0 grid-rows-[min(42%,17.5rem)_minmax(0,1fr)] @min-[36rem]:grid-cols-[min(14.625rem,32%)_minmax(0,1fr)] @min-[36rem]:grid-rows-1">
        <div className="min-h-0 border-b border-hairline @min-[36rem]:border-r @min-[36rem]:border-b-0">
          <PanelBody worktreePath={path} compact={false} changes={changes} sections={sections} />
        </div>
        <div className="min-h-0 min-w-0">
          <ExpandedFileView worktreePath={path} changes={changes} sections={sections} />
        </div>
      </div>
    </div>
  );
}
