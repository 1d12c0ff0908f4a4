// The Projects side panel: the active workspace's groups, projects and worktrees, with search, the
// All/Active filter, live agent counts and the menus that open the project, folder and worktree dialogs.
import { ChevronDown, ChevronRight, Link2, Loader2, MoreHorizontal, Plus, TriangleAlert } from "lucide-react";
import { Fragment, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { toast } from "sonner";
import { isMacPlatform, shortcutLabel } from "../app/shortcuts";
import { errorMessage } from "../ipc/error-message";
import type { Folder, Repo, WorktreeInfo } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { RemoteTaskRow } from "../remote/RemoteTaskRow";
import { taskDisplayName, useRemoteTasksStore } from "../remote/remote-tasks-store";
import { useDialogStore } from "../stores/dialog-store";
import { selectActiveScope, useWorkspaceStore } from "../stores/workspace-store";
import { IconDialog } from "./IconDialog";
import { MenuContent, MenuItem, MenuRoot, MenuSeparator, MenuTrigger, Tip } from "./menu";
import { PanelHeader, LinkedFolderItems } from "./PanelHeader";
import { scrollPositions, usePanelStore } from "./panel-state";
import { isLinkedChild, isLinkedRoot } from "./project-tree";
import { agentCountsByWorktree, runningTerminalsByWorktree, summarize, visibleNodes, type AgentCounts, type NodeSummary, type VisibleRepo } from "./sidebar-model";
import { SidebarEntityIcon } from "./SidebarEntityIcon";
import { summaryText } from "./summary-text";
import { useTerminalSessions, type SidebarSession } from "./terminal-sessions";
import { workspaceKey } from "./workspace-view";
import { WorktreeRow } from "./WorktreeRow";

const copy = uiCopy.sidebar;

function SummaryChip({ summary, kind }: { summary: NodeSummary; kind: "group" | "project" }) {
  const count = kind === "group" ? summary.projects : summary.worktrees;
  const countText = kind === "group" ? uiCopy.summary.projects(count) : uiCopy.summary.worktrees(count);
  return (
    <span className="ml-auto flex shrink-0 items-center gap-1.5 text-meta text-muted-foreground">
      <span className="sr-only">{summaryText(summary, kind)}</span>
      <span aria-hidden className="flex items-center gap-1.5">
        {count > 0 && <span>{countText}</span>}
        {summary.runningAgents > 0 && (
          <span className="flex items-center gap-0.5">
            <span className="size-1.5 rounded-full bg-live" />
            {summary.runningAgents}
          </span>
        )}
        {summary.needingYou > 0 && (
          <span className="flex items-center gap-0.5 text-attention">
            <TriangleAlert size={11} />
            {summary.needingYou}
          </span>
        )}
      </span>
    </span>
  );
}

type TreeContext = {
  searching: boolean;
  worktrees: Record<string, WorktreeInfo[]>;
  counts: Map<string, AgentCounts>;
  running: Map<string, number>;
  sessions: SidebarSession[];
  selected: string | null;
  onChangeIcon(repo: Repo, restore: HTMLElement | null): void;
};

function GroupRow({ folder, repos, context }: { folder: Folder; repos: VisibleRepo[]; context: TreeContext }) {
  const setCollapsed = useWorkspaceStore((s) => s.setFolderCollapsed);
  const dialogs = useDialogStore();
  const expanded = context.searching || !folder.collapsed;
  const linked = isLinkedRoot(folder);
  const title = linked
    ? copy.linkedTo(folder.sourcePath ?? "")
    : folder.missing && folder.sourcePath
      ? copy.notFoundOnDisk(folder.sourcePath)
      : folder.name;
  const toggle = () =>
    void setCollapsed(folder.id, !folder.collapsed).catch((error) => toast.error(copy.folderSaveFailed, { description: errorMessage(error) }));
  return (
    <li>
      <div className="group/row flex items-center gap-1 rounded-md px-1 pt-2 hover:bg-sidebar-accent/40">
        <button
          type="button"
          data-tree-button
          title={title}
          disabled={context.searching}
          aria-label={expanded ? copy.collapse(folder.name) : copy.expand(folder.name)}
          aria-expanded={expanded}
          onClick={toggle}
          className="flex min-w-0 flex-1 items-center gap-1 text-left text-meta font-medium text-muted-foreground"
        >
          {expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />}
          {/* Only the name is in small capitals; the marks and the summary keep their own case. */}
          <span className="truncate uppercase tracking-wide">{folder.name}</span>
          {linked && <Link2 size={12} aria-hidden />}
          {folder.missing && <span className="text-destructive">{copy.notFound}</span>}
          {!expanded && <SummaryChip kind="group" summary={summarize(repos.map((r) => r.repo), context.worktrees, context.counts)} />}
        </button>
        {!isLinkedChild(folder) && (
          <MenuRoot>
            <MenuTrigger asChild>
              <button
                type="button"
                aria-label={copy.groupActions(folder.name)}
                className="flex size-5 shrink-0 items-center justify-center rounded-sm text-muted-foreground opacity-0 hover:text-foreground focus:opacity-100 group-hover/row:opacity-100 data-[state=open]:opacity-100"
              >
                <MoreHorizontal size={14} />
              </button>
            </MenuTrigger>
            <MenuContent label={copy.groupActions(folder.name)}>
              <MenuItem onSelect={() => dialogs.askAddProject(true, folder)}>{copy.addProjectToGroup}</MenuItem>
              <MenuItem onSelect={() => dialogs.askFolderDialog({ mode: "rename", folder })}>{copy.rename}</MenuItem>
              <MenuItem onSelect={() => dialogs.askMove({ kind: "folder", folder })}>{copy.moveGroup}</MenuItem>
              {linked && <LinkedFolderItems folder={folder} />}
              <MenuSeparator />
              <MenuItem destructive onSelect={() => dialogs.askDeleteFolder(folder)}>
                {copy.deleteGroup}
              </MenuItem>
            </MenuContent>
          </MenuRoot>
        )}
      </div>
      {expanded && (
        <ul className="ml-2">
          {repos.length === 0 && <li className="px-3 py-1 text-nested text-muted-foreground">{copy.emptyGroup}</li>}
          {repos.map((visible) => (
            <RepoBlock key={visible.repo.id} visible={visible} context={context} />
          ))}
        </ul>
      )}
    </li>
  );
}

function RepoBlock({ visible, context }: { visible: VisibleRepo; context: TreeContext }) {
  const { repo } = visible;
  const collapsedByUser = useWorkspaceStore((s) => s.collapsedRepoIds[repo.id] === true);
  const pending = useWorkspaceStore((s) => s.pending);
  const remoteTasks = useRemoteTasksStore((s) => s.tasks);
  const toggleRepo = useWorkspaceStore((s) => s.toggleRepo);
  const refreshWorktrees = useWorkspaceStore((s) => s.refreshWorktrees);
  const openNewWorktree = useWorkspaceStore((s) => s.openNewWorktree);
  const dialogs = useDialogStore();
  const actionsButton = useRef<HTMLButtonElement>(null);
  const expanded = context.searching || !collapsedByUser;
  const mac = isMacPlatform(navigator.userAgent);
  const repoCopy = uiCopy.repo;
  return (
    <li>
      <div className="group/row flex items-center gap-1.5 rounded-md px-1.5 py-1 hover:bg-sidebar-accent/40">
        <button
          type="button"
          data-tree-button
          disabled={context.searching}
          title={repo.missing ? copy.notFoundOnDisk(repo.path) : repo.path}
          aria-label={expanded ? copy.collapse(repo.name) : copy.expand(repo.name)}
          aria-expanded={expanded}
          onClick={() => toggleRepo(repo.id)}
          className="flex min-w-0 flex-1 items-center gap-1.5 text-left font-medium"
        >
          <SidebarEntityIcon kind="project" id={repo.id} />
          <span className={`truncate ${repo.missing ? "text-muted-foreground" : ""}`}>{repo.name}</span>
          {repo.missing && <span className="text-meta text-destructive">{copy.notFound}</span>}
          {!expanded && <SummaryChip kind="project" summary={summarize([repo], context.worktrees, context.counts)} />}
        </button>
        <Tip label={`${repoCopy.newWorktree} (${shortcutLabel("newWorktree", mac)})`}>
          <button
            type="button"
            aria-label={repoCopy.newWorktree}
            onClick={() => openNewWorktree(repo.id)}
            className="flex size-5 shrink-0 items-center justify-center rounded-sm text-muted-foreground opacity-0 hover:text-foreground focus:opacity-100 group-hover/row:opacity-100"
          >
            <Plus size={14} />
          </button>
        </Tip>
        <MenuRoot>
          <MenuTrigger asChild>
            <button
              ref={actionsButton}
              type="button"
              aria-label={repoCopy.actions(repo.name)}
              className="flex size-5 shrink-0 items-center justify-center rounded-sm text-muted-foreground opacity-0 hover:text-foreground focus:opacity-100 group-hover/row:opacity-100 data-[state=open]:opacity-100"
            >
              <MoreHorizontal size={14} />
            </button>
          </MenuTrigger>
          <MenuContent label={repoCopy.actions(repo.name)}>
            <MenuItem onSelect={() => context.onChangeIcon(repo, actionsButton.current)}>{repoCopy.changeIcon}</MenuItem>
            <MenuItem onSelect={() => dialogs.askMove({ kind: "repo", repo })}>{repoCopy.move}</MenuItem>
            <MenuItem
              onSelect={() =>
                void refreshWorktrees(repo.id).catch((error) => toast.error(copy.refreshFailed, { description: errorMessage(error) }))
              }
            >
              {repoCopy.refresh}
            </MenuItem>
            <MenuItem destructive onSelect={() => dialogs.askRemoveRepo(repo)}>
              {repoCopy.remove}
            </MenuItem>
          </MenuContent>
        </MenuRoot>
      </div>
      {expanded && (
        <ul className="ml-3">
          {visible.worktrees.map((worktree) => (
            <WorktreeRow
              key={worktree.path}
              repoId={repo.id}
              worktree={worktree}
              selected={worktree.path === context.selected}
              runningTerminals={context.running.get(worktree.path) ?? 0}
              sessions={context.sessions}
            />
          ))}
          {remoteTasks
            .filter((task) => task.request.kind === "worktree" && task.request.repoId === repo.id)
            .map((task) => (
              <RemoteTaskRow key={`task:${task.id}`} task={task} />
            ))}
          {pending
            .filter((entry) => entry.repoId === repo.id)
            .map((entry) => (
              <li key={entry.id} className="flex items-center gap-1.5 px-2 py-1 text-muted-foreground">
                <Loader2 size={12} className="animate-spin" aria-hidden />
                <span className="truncate">{uiCopy.worktree.creating(entry.name)}</span>
              </li>
            ))}
        </ul>
      )}
    </li>
  );
}

/** Arrow Down and Up move between the tree's group, project and worktree buttons. */
function moveFocus(event: KeyboardEvent<HTMLElement>) {
  if (event.key !== "ArrowDown" && event.key !== "ArrowUp") return;
  const buttons = [...event.currentTarget.querySelectorAll<HTMLElement>("[data-tree-button]")];
  const index = buttons.indexOf(document.activeElement as HTMLElement);
  if (index < 0) return;
  event.preventDefault();
  const next = event.key === "ArrowDown" ? Math.min(buttons.length - 1, index + 1) : Math.max(0, index - 1);
  buttons[next]?.focus();
}

export function ProjectsPanel() {
  const loaded = useWorkspaceStore((s) => s.loaded);
  const worktrees = useWorkspaceStore((s) => s.worktrees);
  const selected = useWorkspaceStore((s) => s.selectedWorktreePath);
  const scope = useWorkspaceStore(selectActiveScope);
  const key = workspaceKey(scope.id);
  const query = usePanelStore((s) => s.search[key] ?? "");
  const filter = usePanelStore((s) => s.filter);
  const setSearch = usePanelStore((s) => s.setSearch);
  const setFilter = usePanelStore((s) => s.setFilter);
  const sessions = useTerminalSessions();
  const counts = useMemo(() => agentCountsByWorktree(sessions), [sessions]);
  const running = useMemo(() => runningTerminalsByWorktree(sessions), [sessions]);
  const [iconTarget, setIconTarget] = useState<{ repo: Repo; restore: HTMLElement | null } | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const allTasks = useRemoteTasksStore((s) => s.tasks);

  const activeOnly = filter === "active";
  const nodes = visibleNodes(scope, worktrees, query, activeOnly, running);
  const searching = query.trim() !== "";
  const context: TreeContext = {
    searching,
    worktrees,
    counts,
    running,
    sessions,
    selected,
    onChangeIcon: (repo, restore) => setIconTarget({ repo, restore }),
  };

  // The tree's scroll position is kept per workspace and restored when it is shown again.
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element) element.scrollTop = scrollPositions.get(key) ?? 0;
  }, [key]);
  useEffect(() => {
    if (!selected) return;
    const current = scroller.current?.querySelector<HTMLElement>("[aria-current]");
    current?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);

  if (!loaded) {
    return (
      <div className="flex h-full flex-col bg-sidebar">
        <h2 className="px-3 pt-3 text-meta font-medium uppercase tracking-wide text-muted-foreground">{copy.title}</h2>
      </div>
    );
  }
  const empty = scope.nodes.length === 0;
  const needle = query.trim().toLowerCase();
  const scopeTasks = allTasks.filter((task) => task.request.kind !== "worktree" && task.request.scopeId === scope.id);
  const projectTasks = scopeTasks.filter((task) => needle === "" || taskDisplayName(task.request).toLowerCase().includes(needle));
  const firstRepoIndex = nodes.findIndex((node) => node.kind === "repo");
  const hasGroups = nodes.some((node) => node.kind === "group");
  return (
    <div className="flex h-full flex-col bg-sidebar">
      <PanelHeader counts={counts} />
      {!empty && (
        <div className="flex flex-col gap-1.5 px-2 pt-2">
          <input
            type="search"
            aria-label={copy.searchLabel}
            placeholder={copy.searchPlaceholder}
            value={query}
            onChange={(event) => setSearch(scope.id, event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape" && query !== "") {
                event.preventDefault();
                event.stopPropagation();
                setSearch(scope.id, "");
              }
            }}
            className="w-full rounded-md border border-input bg-transparent px-2 py-1 placeholder:text-muted-foreground"
          />
          <div role="radiogroup" aria-label={copy.filterLabel} className="flex rounded-md border border-input p-0.5 text-meta">
            {(["all", "active"] as const).map((value) => (
              <button
                key={value}
                type="button"
                role="radio"
                aria-checked={filter === value}
                onClick={() => setFilter(value)}
                className={`flex-1 rounded-sm py-0.5 ${filter === value ? "bg-sidebar-accent" : "text-muted-foreground"}`}
              >
                {value === "all" ? copy.all : copy.active}
              </button>
            ))}
          </div>
        </div>
      )}
      <div
        ref={scroller}
        onScroll={(event) => scrollPositions.set(key, event.currentTarget.scrollTop)}
        className="min-h-0 flex-1 overflow-y-auto px-1.5 py-2"
      >
        {empty ? (
          scopeTasks.length === 0 && <div className="px-2 py-6 text-center">
            <p className="font-medium">{copy.noProjects}</p>
            <p className="mt-1 text-muted-foreground">{copy.noProjectsHint}</p>
          </div>
        ) : nodes.length === 0 ? (
          <p className="px-2 py-6 text-center text-muted-foreground">{searching ? copy.noMatch : copy.noActive}</p>
        ) : (
          <ul aria-label={copy.title} onKeyDown={moveFocus}>
            {nodes.map((node, index) => (
              <Fragment key={node.kind === "group" ? `g:${node.folder.id}` : `r:${node.repo.id}`}>
                {index === firstRepoIndex && index > 0 && hasGroups && (
                  <li className="px-1 pt-3 text-meta font-medium uppercase tracking-wide text-muted-foreground">{copy.ungrouped}</li>
                )}
                {node.kind === "group" ? (
                  <GroupRow folder={node.folder} repos={node.repos} context={context} />
                ) : (
                  <RepoBlock visible={{ repo: node.repo, worktrees: node.worktrees }} context={context} />
                )}
              </Fragment>
            ))}
          </ul>
        )}
        {projectTasks.length > 0 && (
          <ul aria-label={copy.remoteTasks}>
            {projectTasks.map((task) => (
              <RemoteTaskRow key={task.id} task={task} />
            ))}
          </ul>
        )}
      </div>
      {iconTarget && (
        <IconDialog
          kind="project"
          id={iconTarget.repo.id}
          name={iconTarget.repo.name}
          onClose={() => setIconTarget(null)}
          onRestoreFocus={() => iconTarget.restore?.focus()}
        />
      )}
    </div>
  );
}
