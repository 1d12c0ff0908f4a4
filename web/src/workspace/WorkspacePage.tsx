// The main area beside the side panel: for the selected worktree its Team view, or an open file or
// an expanded section over it, and the context panel at the right edge.
import { PanelLeft, Users } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { isMacPlatform, shortcutLabel } from "../app/shortcuts";
import { useMedia, WIDE_LAYOUT } from "../app/use-media";
import { BrowserView } from "../browser/BrowserView";
import { useBrowserStore } from "../browser/browser-store";
import { ChangesPanel } from "../changes/ChangesPanel";
import { EditorArea, EditorTabs } from "../editor/EditorArea";
import { useEditorStore } from "../editor/editor-store";
import { uiCopy } from "../lib/ui-copy";
import { ExpandedPullRequest } from "../pull-request/PullRequestPanel";
import { useDialogStore } from "../stores/dialog-store";
import { useNavigationStore } from "../stores/navigation-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { selectSelectedWorktree, useWorkspaceStore } from "../stores/workspace-store";
import { ExpandedNotes } from "../team/ExpandedNotes";
import { TeamView } from "../team/TeamView";
import { Tip } from "./menu";
import { WorkspaceContext } from "./WorkspaceContext";

const NARROW_WINDOW = "(max-width: 580px)";

/** Adds the selected path when new and drops paths no project lists any more, keeping first-visit order. */
export function nextVisited(visited: readonly string[], selected: string | null, known: ReadonlySet<string>): string[] {
  const kept = visited.filter((path) => known.has(path));
  if (selected !== null && known.has(selected) && !kept.includes(selected)) kept.push(selected);
  return kept.length === visited.length && kept.every((path, i) => path === visited[i]) ? (visited as string[]) : kept;
}

function useVisitedWorktrees(selected: string | null): string[] {
  const worktrees = useWorkspaceStore((s) => s.worktrees);
  const [visited, setVisited] = useState<string[]>([]);
  useEffect(() => {
    const known = new Set(Object.values(worktrees).flatMap((list) => list.map((w) => w.path)));
    setVisited((current) => nextVisited(current, selected, known));
  }, [selected, worktrees]);
  return visited;
}

/** Shows a worktree's Team view: no file, no browser view, no expanded section. */
function showTeamOf(path: string) {
  useEditorStore.getState().showTeam(path);
  useBrowserStore.getState().setOpen(false);
  useRightPanelStore.getState().expandSection(null);
}

function PageHeader() {
  const narrow = useMedia(NARROW_WINDOW);
  const wide = useMedia(WIDE_LAYOUT);
  const togglePanel = useNavigationStore((s) => s.togglePanel);
  const selected = useWorkspaceStore(useShallow(selectSelectedWorktree));
  const path = useWorkspaceStore((s) => s.selectedWorktreePath);
  const activeFile = useEditorStore((s) => (path ? (s.activeFile[path] ?? null) : null));
  const expanded = useRightPanelStore((s) => s.expandedSection);
  const browserOpen = useBrowserStore((s) => s.open);
  const mac = isMacPlatform(navigator.userAgent);
  const teamShowing = activeFile === null && expanded === null && !browserOpen;
  const name = selected ? (selected.worktree.branch ?? selected.worktree.name) : null;
  const showTeam = () => {
    if (!path) return;
    showTeamOf(path);
  };
  return (
    <header className="flex h-9 shrink-0 items-center gap-1 border-b border-hairline px-2">
      {narrow && (
        <Tip label={`${uiCopy.sidebar.toggleSidebar} (${shortcutLabel("toggleSidebar", mac)})`} side="bottom">
          <button
            type="button"
            aria-label={uiCopy.sidebar.toggleSidebar}
            onClick={() => togglePanel(wide)}
            className="flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
          >
            <PanelLeft size={16} />
          </button>
        </Tip>
      )}
      {name !== null && path !== null && (
        <Tip label={uiCopy.worktree.switchToTeam} side="bottom">
          <button
            type="button"
            aria-label={uiCopy.worktree.switchToTeamFor(name)}
            aria-current={teamShowing ? "page" : undefined}
            onClick={showTeam}
            className={`flex min-w-0 items-center gap-1.5 rounded-md px-2 py-1 ${teamShowing ? "bg-accent" : "text-muted-foreground hover:bg-accent"}`}
          >
            <Users size={14} aria-hidden />
            <span className="truncate">{name}</span>
          </button>
        </Tip>
      )}
      {path !== null && (
        <div className="min-w-0 flex-1">
          <EditorTabs worktreePath={path} />
        </div>
      )}
    </header>
  );
}

function Welcome() {
  const askAddProject = useDialogStore((s) => s.askAddProject);
  const copy = uiCopy.welcome;
  return (
    <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 p-6 text-center">
      <h2 className="text-base font-medium">{copy.title}</h2>
      <p className="max-w-sm text-muted-foreground">{copy.body}</p>
      <button type="button" onClick={() => askAddProject(true)} className="mt-2 rounded-md bg-primary px-3 py-1.5 text-primary-foreground">
        {copy.action}
      </button>
    </div>
  );
}

export function WorkspacePage() {
  const activeView = useNavigationStore((s) => s.activeView);
  const loaded = useWorkspaceStore((s) => s.loaded);
  const noProjects = useWorkspaceStore((s) => s.repos.length === 0);
  const selected = useWorkspaceStore((s) => s.selectedWorktreePath);
  const activeFile = useEditorStore((s) => (selected ? (s.activeFile[selected] ?? null) : null));
  const expanded = useRightPanelStore((s) => s.expandedSection);
  const dockedOpen = useRightPanelStore((s) => s.dockedOpen);
  const browserOpen = useBrowserStore((s) => s.open);
  const visited = useVisitedWorktrees(selected);
  const hidden = activeView !== "projects";

  // What covers the Team views, in order of precedence.
  let cover: ReactNode = null;
  if (browserOpen)
    cover = <BrowserView worktreePath={selected} onReturn={() => (selected ? showTeamOf(selected) : useBrowserStore.getState().setOpen(false))} />;
  else if (expanded === "changes" && selected) cover = <ChangesPanel worktreePath={selected} mode="expanded" />;
  else if (expanded === "pull-request") cover = <ExpandedPullRequest worktreePath={selected} />;
  else if (expanded === "notes" && selected) cover = <ExpandedNotes worktreePath={selected} />;
  else if (activeFile !== null && selected) cover = <EditorArea worktreePath={selected} reserveRight={dockedOpen ? "panel" : "toggle"} />;
  const teamCurrent = cover === null;

  return (
    <div hidden={hidden} inert={hidden} className="flex h-full min-h-0 flex-col">
      <PageHeader />
      {/* The closed context panel waits past the right edge: clipped, it neither widens the page
          nor lets a focus scroll the page sideways. */}
      <div className="relative min-h-0 flex-1 overflow-x-clip">
        {visited.map((path) => {
          const visible = teamCurrent && path === selected;
          return (
            <div key={path} hidden={!visible} inert={!visible} className="absolute inset-0">
              <TeamView worktree={path} selected={visible} />
            </div>
          );
        })}
        {cover !== null && <div className="absolute inset-0 bg-background">{cover}</div>}
        {teamCurrent && loaded && noProjects && <Welcome />}
        {expanded === null && !browserOpen && <WorkspaceContext />}
      </div>
    </div>
  );
}
