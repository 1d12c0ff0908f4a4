// The Files section: the selected worktree's files as a lazily listed tree, with search, change
// filters, visibility options and the file actions.
import * as ContextMenu from "@radix-ui/react-context-menu";
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronDown, ChevronRight, ChevronsDownUp, Crosshair, Eye, FilePlus, FolderPlus, Link2, Loader2, Plus, RefreshCw, X } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { listenForChanges } from "../changes/changes-feed";
import { changesOf, useChangesStore } from "../changes/changes-store";
import { activeTabOf, useEditorStore } from "../editor/editor-store";
import type { ChangedFile } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { useDirectoryStore } from "./directory-store";
import { openFile } from "./file-actions";
import { FileDialog, type FileDialogRequest } from "./FileDialogs";
import { FileIcon } from "./FileIcon";
import { FileRowMenuContent } from "./FileRowMenu";
import { startTreeWiring } from "./tree-wiring";
import { ancestorsOf, baseName, changedDirectories, changedPaths, flattenListing, parentOf, pathListRows, untrackedPaths, type EntryRow, type TreeRow } from "./tree-rows";
import { SEARCH_LIMIT, useFileSearch } from "./use-file-search";
import { ROW_HEIGHT, scrollToShow, visibleRange } from "./virtual-rows";

const copy = uiCopy.files;

type FileView = "all" | "changed" | "untracked";

const KIND_LETTERS: Record<string, string> = { added: "A", modified: "M", deleted: "D", renamed: "R", copied: "C", typeChanged: "T", untracked: "U", conflicted: "!" };
const KIND_COLOURS: Record<string, string> = {
  added: "var(--diff-added)", untracked: "var(--diff-added)", copied: "var(--diff-added)",
  deleted: "var(--diff-removed)", conflicted: "var(--diff-removed)",
  modified: "var(--diff-modified)", renamed: "var(--diff-modified)", typeChanged: "var(--diff-modified)",
};

const iconButton = "flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:pointer-events-none disabled:opacity-40";

// The worktree whose tree is on screen: a focus refresh reloads it.
let shownWorktree: string | null = null;

/** The header tools of the Files section. */
export function FileToolbar({ worktreePath }: { worktreePath: string }) {
  const activePath = useEditorStore((s) => {
    const tab = activeTabOf(s, worktreePath);
    return tab && tab.commit === null && tab.reviewPath === undefined ? tab.path : null;
  });
  const rootLoading = useDirectoryStore((s) => s.trees[worktreePath]?.directories[""]?.status === "loading");
  const store = useDirectoryStore.getState();
  return (
    <div className="flex items-center gap-0.5">
      <button type="button" aria-label={copy.revealActive} title={copy.revealActive} disabled={activePath === null} className={iconButton} onClick={() => activePath && void store.reveal(worktreePath, activePath)}>
        <Crosshair size={14} />
      </button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button type="button" aria-label={copy.newMenu} title={copy.newMenu} className={iconButton}>
            <Plus size={14} />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content align="end" className="z-50 min-w-[160px] rounded-md border bg-popover p-1 shadow-lg">
            <DropdownMenu.Item className="flex items-center gap-2 rounded-sm px-2 py-1 outline-none data-[highlighted]:bg-accent" onSelect={() => store.requestCreate({ worktree: worktreePath, directory: "", folder: false })}>
              <FilePlus size={14} aria-hidden /> {copy.newFile}
            </DropdownMenu.Item>
            <DropdownMenu.Item className="flex items-center gap-2 rounded-sm px-2 py-1 outline-none data-[highlighted]:bg-accent" onSelect={() => store.requestCreate({ worktree: worktreePath, directory: "", folder: true })}>
              <FolderPlus size={14} aria-hidden /> {copy.newFolder}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      <button type="button" aria-label={copy.refresh} title={copy.refresh} className={iconButton} onClick={() => void store.refresh(worktreePath)}>
        <RefreshCw size={14} className={rootLoading ? "animate-spin" : undefined} />
      </button>
      <button type="button" aria-label={copy.collapseAll} title={copy.collapseAll} className={iconButton} onClick={() => store.collapseAll(worktreePath)}>
        <ChevronsDownUp size={14} />
      </button>
    </div>
  );
}

export function FileTree({ worktreePath }: { worktreePath: string }) {
  if (!worktreePath) return <p className="p-3 text-muted-foreground">{copy.selectWorktree}</p>;
  return <FileTreeView key={worktreePath} worktree={worktreePath} />;
}

/** The change kind a tree mark shows: the working tree's, else the index's. */
const kindOf = (file: ChangedFile | undefined) => file?.unstaged ?? file?.staged ?? null;

function accessibleSuffix(row: EntryRow, change: ChangedFile | undefined, containsChanges: boolean): string {
  const parts: string[] = [];
  const kind = kindOf(change);
  if (kind) parts.push(copy.kinds[kind]);
  if (containsChanges) parts.push(copy.containsChanges);
  if (row.symlink) parts.push(copy.link);
  if (row.ignored) parts.push(copy.ignoredByGit);
  return parts.map((part) => `, ${part}`).join("");
}

function FileTreeView({ worktree }: { worktree: string }) {
  const tree = useDirectoryStore((s) => s.trees[worktree]);
  const reveals = useDirectoryStore((s) => s.reveals[worktree] ?? 0);
  const createRequest = useDirectoryStore((s) => s.createRequest);
  const changes = useChangesStore((s) => changesOf(s, worktree));
  const activeFile = useEditorStore((s) => activeTabOf(s, worktree)?.path ?? null);

  const [view, setView] = useState<FileView>("all");
  const [showIgnored, setShowIgnored] = useState(false);
  const [showHidden, setShowHidden] = useState(true);
  const [query, setQueryState] = useState("");
  const [scope, setScopeState] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [dialog, setDialog] = useState<FileDialogRequest | null>(null);
  const [menuRow, setMenuRow] = useState<EntryRow | null>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState<number | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const scrollRef = useRef<HTMLDivElement>(null);
  const focusAfterRender = useRef<string | null>(null);

  const { answer, setAnswer } = useFileSearch({ worktree, query, scope, includeIgnored: showIgnored, includeHidden: showHidden, changesVersion: changes.version });
  const setQuery = (text: string) => {
    setQueryState(text);
    setAnswer(null);
    setCollapsed(new Set());
  };
  const setScope = (directory: string | null) => {
    setScopeState(directory);
    setAnswer(null);
    setCollapsed(new Set());
  };

  useEffect(() => {
    shownWorktree = worktree;
    startTreeWiring(() => shownWorktree);
    const root = useDirectoryStore.getState().trees[worktree]?.directories[""];
    if (!root) void useDirectoryStore.getState().load(worktree, "");
    // The change marks and filters read the change list: make sure it is followed and read once.
    listenForChanges();
    if (changesOf(useChangesStore.getState(), worktree).version === 0) void useChangesStore.getState().refresh(worktree);
    return () => {
      if (shownWorktree === worktree) shownWorktree = null;
    };
  }, [worktree]);

  useEffect(() => {
    if (createRequest?.worktree !== worktree) return;
    setDialog({ kind: "create", directory: createRequest.directory, folder: createRequest.folder });
    useDirectoryStore.getState().requestCreate(null);
  }, [createRequest, worktree]);

  // Ctrl+P focuses the search, unless typed in a terminal or the field is hidden or inert.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key.toLowerCase() !== "p" || !event.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return;
      const field = searchRef.current;
      if (!field || field.offsetParent === null || field.closest("[inert]")) return;
      if (event.target instanceof Element && event.target.closest(".xterm")) return;
      event.preventDefault();
      field.focus();
      field.select();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const changed = useMemo(() => changedPaths(changes.files, showHidden), [changes.files, showHidden]);
  const untracked = useMemo(() => untrackedPaths(changes.files, showHidden), [changes.files, showHidden]);
  const changeByPath = useMemo(() => new Map(changes.files.map((file) => [file.path, file])), [changes.files]);
  const dirtyDirectories = useMemo(() => changedDirectories(changed), [changed]);

  const searching = query.trim() !== "" || scope !== null;
  const filterList = view === "changed" ? changed : view === "untracked" ? untracked : null;
  const resultPaths = useMemo(() => {
    if (searching) {
      if (!answer || answer.worktree !== worktree) return null;
      const allowed = filterList ? new Set(filterList.map((file) => file.path)) : null;
      return answer.matches.filter((match) => !allowed || allowed.has(match.path));
    }
    return filterList ? filterList.map((file) => ({ path: file.path, ignored: false })) : null;
  }, [searching, answer, worktree, filterList]);

  const rows: TreeRow[] = useMemo(() => {
    if (resultPaths) return pathListRows(resultPaths, collapsed);
    if (searching || !tree) return [];
    return flattenListing(tree, { showIgnored, showHidden });
  }, [resultPaths, collapsed, searching, tree, showIgnored, showHidden]);

  const selected = tree?.selected ?? null;
  const selectedIndex = rows.findIndex((row) => row.kind === "entry" && row.path === selected);
  const focusIndex = selectedIndex >= 0 ? selectedIndex : rows.findIndex((row) => row.kind === "entry");

  // A reveal: back to the plain tree, with whatever it takes to show the path.
  const lastReveal = useRef(reveals);
  useEffect(() => {
    if (reveals === lastReveal.current) return;
    lastReveal.current = reveals;
    const state = useDirectoryStore.getState().trees[worktree];
    const path = state?.selected;
    if (!state || !path) return;
    setQuery("");
    setScope(null);
    setView("all");
    if (path.split("/").some((segment) => segment.startsWith("."))) setShowHidden(true);
    const ignored = [...ancestorsOf(path), path].some((item) => state.directories[parentOf(item)]?.entries.find((entry) => entry.name === baseName(item))?.ignored);
    if (ignored) setShowIgnored(true);
    focusAfterRender.current = path;
  }, [reveals, worktree]);

  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setViewport(element.clientHeight));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const showRow = (index: number, focus: boolean) => {
    const element = scrollRef.current;
    if (!element) return;
    element.scrollTop = scrollToShow(index, element.scrollTop, element.clientHeight || ROW_HEIGHT);
    setScrollTop(element.scrollTop);
    if (focus) requestAnimationFrame(() => element.querySelector<HTMLElement>(`[data-row-index="${index}"]`)?.focus());
  };

  useEffect(() => {
    const path = focusAfterRender.current;
    if (path === null) return;
    const index = rows.findIndex((row) => row.kind === "entry" && row.path === path);
    if (index < 0) return;
    focusAfterRender.current = null;
    showRow(index, true);
  });

  const select = (path: string | null) => useDirectoryStore.getState().select(worktree, path);

  const toggle = (row: EntryRow) => {
    if (resultPaths) {
      setCollapsed((old) => {
        const next = new Set(old);
        if (next.has(row.path)) next.delete(row.path);
        else next.add(row.path);
        return next;
      });
    } else {
      void useDirectoryStore.getState().toggle(worktree, row.path);
    }
  };

  const activate = (row: EntryRow, preview: boolean) => {
    select(row.path);
    if (row.directory) toggle(row);
    else openFile(worktree, row.path, preview);
  };

  const openMenuFor = (index: number) => {
    const element = scrollRef.current?.querySelector<HTMLElement>(`[data-row-index="${index}"]`);
    if (!element) return;
    const rect = element.getBoundingClientRect();
    element.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: rect.left + 24, clientY: rect.bottom }));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (focusIndex < 0) return;
    const current = rows[focusIndex] as EntryRow;
    const entryIndexes = rows.map((row, index) => (row.kind === "entry" ? index : -1)).filter((index) => index >= 0);
    const position = entryIndexes.indexOf(focusIndex);
    const moveTo = (index: number | undefined) => {
      if (index === undefined) return;
      select((rows[index] as EntryRow).path);
      showRow(index, true);
    };
    switch (event.key) {
      case "ArrowDown":
        moveTo(entryIndexes[Math.min(position + 1, entryIndexes.length - 1)]);
        break;
      case "ArrowUp":
        moveTo(entryIndexes[Math.max(position - 1, 0)]);
        break;
      case "Home":
        moveTo(entryIndexes[0]);
        break;
      case "End":
        moveTo(entryIndexes[entryIndexes.length - 1]);
        break;
      case "ArrowRight":
        if (current.directory && !current.expanded) toggle(current);
        else if (current.directory) {
          const child = rows[focusIndex + 1];
          if (child?.kind === "entry" && child.depth > current.depth) moveTo(focusIndex + 1);
        }
        break;
      case "ArrowLeft":
        if (current.directory && current.expanded) toggle(current);
        else {
          for (let index = focusIndex - 1; index >= 0; index -= 1) {
            const row = rows[index];
            if (row.kind === "entry" && row.depth === current.depth - 1) {
              moveTo(index);
              break;
            }
          }
        }
        break;
      case "Enter":
      case " ":
        activate(current, false);
        break;
      case "ContextMenu":
        openMenuFor(focusIndex);
        break;
      case "F10":
        if (!event.shiftKey) return;
        openMenuFor(focusIndex);
        break;
      default:
        return;
    }
    event.preventDefault();
  };

  const root = tree?.directories[""];
  let state: string | null = null;
  let rootFailed = false;
  if (searching && (!answer || answer.worktree !== worktree)) state = copy.loading;
  else if (searching && answer?.error) state = copy.searchFailed(answer.error);
  else if (!searching && view === "all" && (!root || (root.status === "loading" && root.entries.length === 0))) state = copy.loading;
  else if (!searching && view === "all" && root?.status === "error" && root.entries.length === 0) rootFailed = true;
  else if (resultPaths && resultPaths.length === 0) state = copy.noMatches;

  const { start, end } = visibleRange(rows.length, scrollTop, viewport);
  const rendered = new Set<number>();
  for (let index = start; index < end; index += 1) rendered.add(index);
  if (focusIndex >= 0) rendered.add(focusIndex);

  const tabs: [FileView, string][] = [
    ["all", copy.all],
    ["changed", copy.changed(changed.length)],
    ["untracked", copy.untracked(untracked.length)],
  ];

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex flex-col gap-1.5 px-2 pb-1.5">
        <div className="relative">
          <input
            ref={searchRef}
            type="search"
            aria-label={copy.search}
            placeholder={copy.search}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Escape" && query !== "") {
                event.preventDefault();
                event.stopPropagation();
                setQuery("");
              }
            }}
            className="w-full rounded-md border border-input bg-transparent px-2 py-1 text-ui outline-none placeholder:text-muted-foreground focus:border-ring"
          />
        </div>
        {scope !== null && (
          <div className="flex items-center gap-1 text-meta text-muted-foreground">
            <span className="min-w-0 truncate">{copy.scope(scope)}</span>
            <button type="button" aria-label={copy.clearScope} title={copy.clearScope} className={iconButton} onClick={() => setScope(null)}>
              <X size={12} />
            </button>
          </div>
        )}
        <div className="flex items-center gap-1">
          <div role="tablist" aria-label={copy.views} className="flex flex-1 items-center gap-0.5">
            {tabs.map(([id, label]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={view === id}
                className={`rounded-md px-2 py-0.5 text-meta ${view === id ? "bg-accent text-foreground" : "text-muted-foreground hover:bg-accent/50"}`}
                onClick={() => {
                  setView(id);
                  setCollapsed(new Set());
                }}
              >
                {label}
              </button>
            ))}
          </div>
          <DropdownMenu.Root>
            <DropdownMenu.Trigger asChild>
              <button type="button" aria-label={copy.visibility} title={copy.visibility} className={`${iconButton} ${showIgnored || !showHidden ? "text-[var(--agent)]" : ""}`}>
                <Eye size={14} />
              </button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content align="end" className="z-50 min-w-[180px] rounded-md border bg-popover p-1 shadow-lg">
                {[
                  [copy.showIgnored, showIgnored, setShowIgnored] as const,
                  [copy.showHidden, showHidden, setShowHidden] as const,
                ].map(([label, checked, setChecked]) => (
                  <DropdownMenu.CheckboxItem
                    key={label}
                    checked={checked}
                    onCheckedChange={(value) => setChecked(value === true)}
                    onSelect={(event) => event.preventDefault()}
                    className="flex items-center gap-2 rounded-sm py-1 pl-6 pr-2 outline-none data-[highlighted]:bg-accent"
                  >
                    <DropdownMenu.ItemIndicator className="absolute left-2">
                      <Check size={12} />
                    </DropdownMenu.ItemIndicator>
                    {label}
                  </DropdownMenu.CheckboxItem>
                ))}
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
        </div>
      </div>
      {state !== null && <p className="px-3 py-2 text-muted-foreground">{state}</p>}
      {rootFailed && (
        <div role="alert" className="flex flex-col items-start gap-1 px-3 py-2">
          <p>{copy.readFailed}</p>
          <p className="text-meta text-muted-foreground" data-selectable>{root?.error}</p>
          <button type="button" className="rounded-md border border-input px-2 py-0.5 hover:bg-accent" onClick={() => void useDirectoryStore.getState().load(worktree, "")}>
            {copy.retry}
          </button>
        </div>
      )}
      <ContextMenu.Root modal={false} onOpenChange={(open) => !open && setMenuRow(null)}>
        <ContextMenu.Trigger asChild>
          <div
            ref={scrollRef}
            role="tree"
            aria-label={copy.tree}
            onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
            onKeyDown={onKeyDown}
            onContextMenu={(event) => {
              if (!(event.target instanceof Element) || !event.target.closest("[data-row-index]")) event.preventDefault();
            }}
            className="relative min-h-0 flex-1 overflow-auto"
          >
            <div style={{ height: rows.length * ROW_HEIGHT }} className="relative">
              {[...rendered].sort((a, b) => a - b).map((index) => {
                const row = rows[index];
                if (!row) return null;
                if (row.kind === "note") {
                  const text = row.note === "truncated" ? copy.moreItems : row.note === "empty" ? copy.empty : (row.message ?? copy.folderError);
                  return (
                    <div key={row.key} style={{ top: index * ROW_HEIGHT, height: ROW_HEIGHT, paddingLeft: 6 + 12 * row.depth + 18 }} className="absolute inset-x-0 flex items-center text-meta italic text-muted-foreground">
                      {text}
                    </div>
                  );
                }
                const change = changeByPath.get(row.path);
                const kind = row.directory ? null : kindOf(change);
                const containsChanges = row.directory && dirtyDirectories.has(row.path);
                const isSelected = row.path === selected;
                return (
                  <div
                    key={row.path}
                    role="treeitem"
                    data-row-index={index}
                    aria-level={row.depth + 1}
                    aria-expanded={row.directory ? row.expanded : undefined}
                    aria-selected={isSelected}
                    tabIndex={index === focusIndex ? 0 : -1}
                    title={row.path}
                    style={{ top: index * ROW_HEIGHT, height: ROW_HEIGHT, paddingLeft: 6 + 12 * row.depth }}
                    className={`absolute inset-x-0 flex cursor-default items-center gap-1 pr-2 ${isSelected ? "bg-accent" : "hover:bg-accent/50"} ${row.ignored ? "opacity-50" : ""}`}
                    onClick={() => activate(row, true)}
                    onDoubleClick={() => {
                      if (!row.directory) openFile(worktree, row.path, false);
                    }}
                    onContextMenu={() => {
                      select(row.path);
                      setMenuRow(row);
                    }}
                  >
                    <span className="flex size-3.5 shrink-0 items-center justify-center text-muted-foreground" aria-hidden>
                      {row.directory && (row.loading ? <Loader2 size={12} className="animate-spin" /> : row.expanded ? <ChevronDown size={12} /> : <ChevronRight size={12} />)}
                    </span>
                    <FileIcon name={row.name} directory={row.directory} open={row.expanded} />
                    <span className="min-w-0 truncate">
                      {row.name}
                      <span className="sr-only">{accessibleSuffix(row, change, containsChanges)}</span>
                    </span>
                    {row.symlink && <Link2 size={12} aria-hidden className="shrink-0 text-muted-foreground" />}
                    <span className="flex-1" />
                    {activeFile === row.path && <span className="sr-only">, {copy.openInEditor}</span>}
                    {kind && (
                      <span aria-hidden className="font-mono text-meta" style={{ color: KIND_COLOURS[kind] }}>
                        {KIND_LETTERS[kind]}
                      </span>
                    )}
                    {containsChanges && <span aria-hidden className="size-1.5 rounded-full bg-[var(--diff-modified)]" />}
                  </div>
                );
              })}
            </div>
          </div>
        </ContextMenu.Trigger>
        {menuRow && (
          <FileRowMenuContent
            worktree={worktree}
            row={menuRow}
            change={changeByPath.get(menuRow.path)}
            actions={{
              ask: setDialog,
              searchIn: (directory) => {
                setScope(directory);
                requestAnimationFrame(() => searchRef.current?.focus());
              },
            }}
          />
        )}
      </ContextMenu.Root>
      {resultPaths && resultPaths.length > 0 && (
        <p className="border-t border-hairline px-3 py-1 text-meta text-muted-foreground">
          {resultPaths.length >= SEARCH_LIMIT ? copy.firstPaths : copy.matching(resultPaths.length)}
        </p>
      )}
      {dialog && (
        <FileDialog
          worktree={worktree}
          request={dialog}
          onClose={() => setDialog(null)}
          onDeleted={(path) => {
            if (answer) setAnswer({ ...answer, matches: answer.matches.filter((match) => match.path !== path) });
          }}
        />
      )}
    </div>
  );
}
