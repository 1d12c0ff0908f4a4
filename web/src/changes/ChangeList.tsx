// The sections of the change list and their rows. Rows act on their file: open its diff, stage or
// unstage it, discard it; arrow keys move between the rows of the whole list.
import { ChevronDown, ChevronRight, Minus, Plus, Undo2 } from "lucide-react";
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type RefObject } from "react";
import { DrawnText } from "../lib/drawn-text";
import { useDialogStore } from "../stores/dialog-store";
import {
  directoryOf,
  fileName,
  firstSectionOf,
  kindLetter,
  kindTone,
  kindWord,
  toneClass,
  type ChangeSection,
  type SectionEntry,
} from "./change-sections";
import { changesCopy } from "./changes-copy";
import { openChangeDiff, useActiveTab } from "./editor-link";
import { stageFile, stageFiles, unstageFile } from "./file-actions";
import { usePanelViewStore } from "./panel-view-store";

const copy = changesCopy;
const FOLDABLE = new Set(["changes", "untracked"]);
const DISCARDABLE = FOLDABLE;

const iconButton =
  "flex size-5 shrink-0 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-accent-foreground";

export function LineCounts({ added, removed }: { added: number; removed: number }) {
  if (added <= 0 && removed <= 0) return null;
  return (
    <span className="shrink-0 font-mono text-meta tabular-nums" title={copy.row.lines(added, removed)}>
      {added > 0 && <span className={toneClass("added")}>+{added}</span>}
      {added > 0 && removed > 0 && " "}
      {removed > 0 && <span className={toneClass("removed")}>−{removed}</span>}
    </span>
  );
}

/** Moves focus between the rows of one list. */
function moveFocus(event: KeyboardEvent<HTMLElement>, list: HTMLElement | null): boolean {
  if (!list) return false;
  const rows = [...list.querySelectorAll<HTMLElement>("[data-change-row]")];
  const index = rows.indexOf(event.currentTarget);
  const target =
    event.key === "ArrowDown" ? rows[index + 1] : event.key === "ArrowUp" ? rows[index - 1] : event.key === "Home" ? rows[0] : event.key === "End" ? rows.at(-1) : undefined;
  if (!["ArrowDown", "ArrowUp", "Home", "End"].includes(event.key)) return false;
  target?.focus();
  return true;
}

type RowProps = {
  worktreePath: string;
  section: ChangeSection;
  entry: SectionEntry;
  active: boolean;
  /** The list's one tab stop: this row and its buttons are in the tab order. */
  tabbable: boolean;
  onFocus(): void;
  /** The row is about to leave its section by the keyboard: its file keeps the focus. */
  onMoving(path: string): void;
  list: RefObject<HTMLDivElement | null>;
};

function ChangeRow({ worktreePath, section, entry, active, tabbable, onFocus, onMoving, list }: RowProps) {
  const askDiscard = useDialogStore((s) => s.askDiscard);
  const { file, kind, lines } = entry;
  const name = fileName(file.path);
  const directory = directoryOf(file.path);
  const discardable = DISCARDABLE.has(section.id);
  const staged = section.id === "staged";
  const where = file.originalPath && kind === "renamed" ? copy.row.renamedFrom(file.path, file.originalPath) : file.path;
  const tooltip = `${where}\n${copy.row.keys(staged, discardable)}`;

  const toggleStage = () => void (staged ? unstageFile(worktreePath, file.path, file.originalPath) : stageFile(worktreePath, file.path));
  const discard = () => askDiscard({ worktreePath, paths: [file.path] });
  const open = (preview: boolean) => openChangeDiff(worktreePath, file, section.id, preview);
  const onButton = (action: () => void) => (event: MouseEvent) => {
    event.stopPropagation();
    action();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    if (moveFocus(event, list.current)) {
      event.preventDefault();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const key = event.key;
    if (key === " ") open(true);
    else if (key === "Enter") open(false);
    else if (key.toLowerCase() === "s") {
      onMoving(file.path);
      toggleStage();
    }
    else if (key === "Delete" && discardable) discard();
    else return;
    event.preventDefault();
  };

  return (
    <div
      role="treeitem"
      aria-label={copy.row.label(name, kindWord(kind))}
      aria-selected={active}
      title={tooltip}
      aria-keyshortcuts={discardable ? "S Delete Enter Space" : "S Enter Space"}
      tabIndex={tabbable ? 0 : -1}
      data-change-row=""
      data-change-path={file.path}
      onFocus={(event) => event.target === event.currentTarget && onFocus()}
      onClick={() => open(true)}
      onDoubleClick={() => open(false)}
      onKeyDown={onKeyDown}
      className={`group flex h-6 cursor-default items-center gap-1.5 rounded-sm pr-1 pl-1.5 ${active ? "bg-accent" : "hover:bg-accent/60"}`}
    >
      <DrawnText text={kindLetter(kind)} className={`w-3 shrink-0 text-center font-mono text-meta font-semibold ${toneClass(kindTone(kind))}`} />
      <span className={`min-w-0 shrink truncate ${kind === "deleted" ? "line-through" : ""}`}>{name}</span>
      {directory && <DrawnText text={directory} className="min-w-0 flex-1 truncate text-meta text-muted-foreground" />}
      {!directory && <span className="flex-1" />}
      {discardable && (
        <button
          type="button"
          tabIndex={tabbable ? 0 : -1}
          aria-label={copy.row.discard(name)}
          title={copy.row.discard(name)}
          onClick={onButton(discard)}
          className={`${iconButton} opacity-0 group-hover:opacity-100 group-focus-within:opacity-100 focus:opacity-100`}
        >
          <Undo2 size={13} />
        </button>
      )}
      {(staged || discardable) && (
        <button
          type="button"
          tabIndex={tabbable ? 0 : -1}
          aria-label={staged ? copy.row.unstage(name) : copy.row.stage(name)}
          title={staged ? copy.row.unstage(name) : copy.row.stage(name)}
          onClick={onButton(toggleStage)}
          className={iconButton}
        >
          {staged ? <Minus size={13} /> : <Plus size={13} />}
        </button>
      )}
      {lines && (lines.added > 0 || lines.removed > 0) && (
        <span className="shrink-0 font-mono text-meta tabular-nums" title={copy.row.lines(lines.added, lines.removed)}>
          {lines.added > 0 && <DrawnText text={`+${lines.added}`} className={toneClass("added")} />}
          {lines.added > 0 && lines.removed > 0 && " "}
          {lines.removed > 0 && <DrawnText text={`−${lines.removed}`} className={toneClass("removed")} />}
        </span>
      )}
    </div>
  );
}

function SectionHeader({ worktreePath, section }: { worktreePath: string; section: ChangeSection }) {
  const collapsed = usePanelViewStore((s) => s.collapsed[section.id] ?? false);
  const toggle = usePanelViewStore((s) => s.toggleSection);
  const askDiscard = useDialogStore((s) => s.askDiscard);
  const foldable = FOLDABLE.has(section.id);
  const paths = section.entries.map((entry) => entry.file.path);
  const title = (
    <>
      <span className="truncate">{section.title}</span>
      <span className="rounded-full bg-muted px-1.5 text-meta text-muted-foreground tabular-nums">{section.entries.length}</span>
    </>
  );
  return (
    <div className="group flex h-7 items-center gap-1 pr-1 text-meta font-medium text-muted-foreground">
      {foldable ? (
        <button type="button" aria-expanded={!collapsed} onClick={() => toggle(section.id)} className="flex min-w-0 flex-1 items-center gap-1 text-left hover:text-foreground">
          {collapsed ? <ChevronRight size={13} /> : <ChevronDown size={13} />}
          {title}
        </button>
      ) : (
        <div className="flex min-w-0 flex-1 items-center gap-1 pl-1">{title}</div>
      )}
      {foldable && (
        <>
          <button type="button" aria-label={copy.discardAll(section.title)} title={copy.discardAll(section.title)} onClick={() => askDiscard({ worktreePath, paths })} className={iconButton}>
            <Undo2 size={13} />
          </button>
          <button type="button" aria-label={copy.stageAll(section.title)} title={copy.stageAll(section.title)} onClick={() => void stageFiles(worktreePath, paths)} className={iconButton}>
            <Plus size={13} />
          </button>
        </>
      )}
    </div>
  );
}

export function ChangeList({ worktreePath, sections }: { worktreePath: string; sections: ChangeSection[] }) {
  const list = useRef<HTMLDivElement>(null);
  const collapsed = usePanelViewStore((s) => s.collapsed);
  const activeTab = useActiveTab(worktreePath);
  const activePath = activeTab && !activeTab.commit ? (activeTab.reviewPath ?? activeTab.path) : null;
  const activeSection = activeTab && activePath !== null ? (activeTab.changeSection ?? firstSectionOf(sections, activePath)) : null;
  // The list's one tab stop follows the row the person last moved to; the first row while that one is gone.
  const [current, setCurrent] = useState<string | null>(null);
  // A file staged or unstaged with S moves to another section as a new row: focus follows it there.
  const moving = useRef<string | null>(null);
  useLayoutEffect(() => {
    const path = moving.current;
    if (path === null || list.current === null) return;
    if (list.current.contains(document.activeElement)) return;
    const row = [...list.current.querySelectorAll<HTMLElement>("[data-change-row]")].find((el) => el.dataset.changePath === path);
    if (row) {
      moving.current = null;
      row.focus();
    }
  });
  const shown = sections.map((section) => (FOLDABLE.has(section.id) && collapsed[section.id] ? [] : section.entries));
  const keyOf = (section: ChangeSection, entry: SectionEntry) => `${section.id}\0${entry.file.path}\0${entry.file.originalPath ?? ""}`;
  const stop =
    current !== null && sections.some((section, i) => shown[i].some((entry) => keyOf(section, entry) === current))
      ? current
      : sections.flatMap((section, i) => shown[i].map((entry) => keyOf(section, entry)))[0];
  // One tree a section, so that a section's buttons sit beside its tree and not inside it.
  return (
    <div ref={list} className="flex flex-col gap-1">
      {sections.map((section, sectionIndex) => (
        <div key={section.id} role="group" aria-label={section.title}>
          <SectionHeader worktreePath={worktreePath} section={section} />
          {shown[sectionIndex].length > 0 && (
            <div role="tree" aria-label={section.title}>
              {shown[sectionIndex].map((entry) => (
                <ChangeRow
                  key={keyOf(section, entry)}
                  worktreePath={worktreePath}
                  section={section}
                  entry={entry}
                  active={activeSection === section.id && activePath === entry.file.path}
                  tabbable={keyOf(section, entry) === stop}
                  onFocus={() => setCurrent(keyOf(section, entry))}
                  onMoving={(path) => (moving.current = path)}
                  list={list}
                />
              ))}
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
