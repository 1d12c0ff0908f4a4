// The context panel floating at the page's right edge: an overview of the selected worktree's
// sections, or one section with its own header.
import { ArrowLeft, ChevronRight, Maximize2, PanelRight, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { useShallow } from "zustand/react/shallow";
import { isMacPlatform, shortcutLabel } from "../app/shortcuts";
import { TabList } from "../browser/TabList";
import { ChangesPanel } from "../changes/ChangesPanel";
import { useChangeSummary } from "../changes/change-summary";
import { FileToolbar, FileTree } from "../files/FileTree";
import { uiCopy } from "../lib/ui-copy";
import { PullRequestPanel } from "../pull-request/PullRequestPanel";
import { usePullRequestSummary } from "../pull-request/pull-request-summary";
import { useRightPanelStore } from "../stores/right-panel-store";
import { selectSelectedWorktree, useWorkspaceStore } from "../stores/workspace-store";
import { NotesPanel } from "../team/NotesPanel";
import { teamCopy } from "../team/team-copy";
import { useTeamStore } from "../team/team-store";
import { MemberDetails, TeamOverview } from "../team/TeamSections";
import { Tip } from "./menu";
import { worktreeLabel } from "./sidebar-model";

const copy = uiCopy.contextPanel;
const panelCopy = uiCopy.rightPanel;

export type ContextSection = "files" | "changes" | "pull-request" | "browser" | "notes";
const SECTION_NAMES: Record<ContextSection, string> = {
  files: copy.files,
  changes: copy.changes,
  "pull-request": copy.pullRequest,
  browser: copy.browser,
  notes: copy.notes,
};
/** Sections that can take the main area instead of the panel. */
const EXPANDABLE: ContextSection[] = ["changes", "pull-request", "notes"];

function isSection(value: string | null): value is ContextSection {
  return value !== null && value in SECTION_NAMES;
}

// Moving between the overview and a section replaces the control that had the keyboard: it goes
// to the section's back button, or back to the overview's entry of the section that was left.
let focusOnSwitch: "back" | ContextSection | null = null;
const movesFocus = (control: Element) => control === document.activeElement;

function IconButton({ label, onClick, children, data }: { label: string; onClick: () => void; children: ReactNode; data?: string }) {
  return (
    <button
      type="button"
      data-panel-control={data}
      aria-label={label}
      onClick={onClick}
      className="flex size-6 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
    >
      {children}
    </button>
  );
}

/** Added and removed lines over every changed file; none when both are zero. */
function changesSummary({ added, removed }: { added: number; removed: number }): ReactNode {
  if (added <= 0 && removed <= 0) return null;
  return (
    <span className="flex gap-1.5 text-meta">
      <span className="text-[var(--diff-added)]">+{added}</span>
      <span className="text-[var(--diff-removed)]">{"\u2212"}{removed}</span>
    </span>
  );
}

function Overview({ worktreePath, title }: { worktreePath: string | null; title: string }) {
  const selectSection = useRightPanelStore((s) => s.selectSection);
  const close = useRightPanelStore((s) => s.toggle);
  const changedLines = useChangeSummary(worktreePath);
  const pullRequest = usePullRequestSummary(worktreePath);
  const noteCount = useTeamStore((s) => s.notes.filter((note) => note.worktree === worktreePath).length);
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (focusOnSwitch === null || focusOnSwitch === "back") return;
    list.current?.querySelector<HTMLElement>(`[data-panel-section="${focusOnSwitch}"]`)?.focus();
    focusOnSwitch = null;
  }, []);
  const sections: { id: ContextSection; summary?: ReactNode; separated?: boolean }[] = [
    { id: "files" },
    { id: "changes", summary: changesSummary(changedLines) },
    { id: "pull-request", summary: pullRequest !== null && <span className="text-meta text-muted-foreground">{pullRequest}</span> },
    { id: "browser", separated: true },
    ...(worktreePath !== null ? [{ id: "notes" as const, summary: noteCount > 0 && <span className="text-meta text-muted-foreground">{teamCopy.notes.count(noteCount)}</span> }] : []),
  ];
  return (
    <>
      <div className="flex items-center gap-1 border-b border-hairline px-3 py-2">
        <span className="min-w-0 flex-1 truncate font-medium">{title}</span>
        <IconButton label={panelCopy.close} onClick={() => close(true)}>
          <X size={14} />
        </IconButton>
      </div>
      <ul ref={list} className="p-1.5">
        {sections.map((section) => (
          <li key={section.id}>
            {section.separated && <div className="my-1 h-px bg-hairline" />}
            <button
              type="button"
              data-panel-section={section.id}
              onClick={(event) => {
                if (movesFocus(event.currentTarget)) focusOnSwitch = "back";
                selectSection(section.id);
              }}
              className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent"
            >
              <span className="flex-1">{SECTION_NAMES[section.id]}</span>
              {section.summary ?? <ChevronRight size={14} className="text-muted-foreground" />}
            </button>
          </li>
        ))}
      </ul>
      {worktreePath !== null && <TeamOverview worktree={worktreePath} />}
    </>
  );
}

function SectionView({ section, worktreePath }: { section: ContextSection; worktreePath: string | null }) {
  const panel = useRightPanelStore();
  const name = SECTION_NAMES[section];
  const header = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (focusOnSwitch !== "back") return;
    header.current?.querySelector<HTMLElement>("[data-panel-control=back]")?.focus();
    focusOnSwitch = null;
  }, []);
  const expand = () => {
    panel.expandSection(section);
    if (section !== "notes" && panel.dockedOpen) panel.toggle(true);
  };
  return (
    <>
      <div ref={header} className="flex items-center gap-1 border-b border-hairline px-2 py-2">
        <IconButton
          label={panelCopy.back}
          data="back"
          onClick={() => {
            if (document.activeElement?.closest("[data-panel-control=back]")) focusOnSwitch = section;
            panel.selectSection(null);
          }}
        >
          <ArrowLeft size={14} />
        </IconButton>
        <span className="min-w-0 flex-1 truncate font-medium">{name}</span>
        {EXPANDABLE.includes(section) && (
          <IconButton label={panelCopy.expand(name)} onClick={expand}>
            <Maximize2 size={14} />
          </IconButton>
        )}
        {section === "files" && worktreePath !== null && <FileToolbar worktreePath={worktreePath} />}
        <IconButton label={panelCopy.close} onClick={() => panel.toggle(true)}>
          <X size={14} />
        </IconButton>
      </div>
      <div className="min-h-0 flex-1 overflow-auto">
        {worktreePath !== null && section === "files" && <FileTree worktreePath={worktreePath} />}
        {worktreePath !== null && section === "changes" && <ChangesPanel worktreePath={worktreePath} mode="compact" />}
        {section === "pull-request" && <PullRequestPanel worktreePath={worktreePath} layout="compact" />}
        {section === "browser" && <TabList worktreePath={worktreePath} />}
        {worktreePath !== null && section === "notes" && <NotesPanel key={worktreePath} worktree={worktreePath} />}
      </div>
    </>
  );
}

/** A note or member picked on the team map opens the docked panel on Notes or on the overview. */
function useTeamPicks() {
  const pickSerial = useTeamStore((s) => s.pickSerial);
  const seen = useRef(pickSerial);
  useEffect(() => {
    if (pickSerial === seen.current) return;
    seen.current = pickSerial;
    const panel = useRightPanelStore.getState();
    panel.openDocked();
    panel.selectSection(useTeamStore.getState().selectedNote !== null ? "notes" : null);
  }, [pickSerial]);
}

/** The room kept between the map's cards and the docked panel, beside the panel's inset from the edge. */
const PANEL_GAP = 9;

/**
 * Tells the views beside the panel how much of the page it covers when docked open, from its real
 * size (it narrows in small windows): `--workspace-context-width` is its width and
 * `--workspace-context-edge` its inset from the page's right edge with the gap kept beside it.
 */
function usePanelRoom(panel: React.RefObject<HTMLElement | null>) {
  useLayoutEffect(() => {
    const element = panel.current;
    const page = element?.parentElement;
    if (!element || !page) return;
    const measure = () => {
      const width = element.offsetWidth;
      const inset = page.clientWidth - element.offsetLeft - width;
      page.style.setProperty("--workspace-context-width", `${width}`);
      page.style.setProperty("--workspace-context-edge", `${Math.max(0, inset) + PANEL_GAP}`);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    observer.observe(page);
    return () => {
      observer.disconnect();
      page.style.removeProperty("--workspace-context-width");
      page.style.removeProperty("--workspace-context-edge");
    };
  }, [panel]);
}

export function WorkspaceContext() {
  const dockedOpen = useRightPanelStore((s) => s.dockedOpen);
  const section = useRightPanelStore((s) => s.workspaceSection);
  const toggle = useRightPanelStore((s) => s.toggle);
  const selected = useWorkspaceStore(useShallow(selectSelectedWorktree));
  const worktreePath = useWorkspaceStore((s) => s.selectedWorktreePath);
  const title = selected ? worktreeLabel(selected.worktree).text : panelCopy.label;
  const details = useTeamStore((s) => s.members.find((m) => m.id === s.detailsId && m.worktree === worktreePath));
  useTeamPicks();
  const panel = useRef<HTMLElement>(null);
  usePanelRoom(panel);
  const mac = isMacPlatform(navigator.userAgent);
  return (
    <aside
      ref={panel}
      aria-label={panelCopy.label}
      className={`pointer-events-none absolute inset-y-2 right-2 z-20 flex w-[230px] transition-transform min-[1001px]:w-[246px] min-[1121px]:w-[282px] ${dockedOpen ? "" : "translate-x-[calc(100%+0.5rem)]"}`}
    >
      <Tip label={`${panelCopy.toggle} (${shortcutLabel("toggleFilesPanel", mac)})`} side="left">
        <button
          type="button"
          aria-label={panelCopy.toggle}
          aria-expanded={dockedOpen}
          onClick={() => toggle(true)}
          className="pointer-events-auto absolute -left-8 top-1 flex size-7 items-center justify-center rounded-md border bg-card text-muted-foreground hover:text-foreground"
        >
          <PanelRight size={14} />
        </button>
      </Tip>
      <div
        inert={!dockedOpen}
        className="pointer-events-auto flex min-h-0 w-full flex-col rounded-[var(--radius)] border bg-card shadow-xl"
      >
        {isSection(section) ? (
          <SectionView section={section} worktreePath={worktreePath} />
        ) : details ? (
          <MemberDetails member={details} />
        ) : (
          <Overview worktreePath={worktreePath} title={title} />
        )}
      </div>
    </aside>
  );
}
