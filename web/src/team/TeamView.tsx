// One worktree's team drawn as a map: member and note cards over a pannable, zoomable canvas of
// lines, with the toolbar, search, zoom controls, card and line editing, and focus mode.
import { AppWindow, Maximize, Minus, Plus, Search, SquareTerminal, StickyNote, UserPlus } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { toast } from "sonner";
import { SMALL_WINDOW } from "../app/use-media";
import { useBotsStore } from "../bots/page/bots-store";
import { botsCopy } from "../bots/shared/bots-copy";
import { errorMessage } from "../ipc/error-message";
import { useDialogStore } from "../stores/dialog-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { ownerOfWorktree } from "../workspace/project-tree";
import { isRemoteWorktreePath } from "../workspace/worktree-key";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { useTerminalStore } from "../stores/terminal-store";
import { activity } from "../performance/performance-probe";
import { frameScheduler } from "../terminal/frame-scheduler";
import { MapSettleContext } from "../terminal/map-settle-context";
import { SettleTracker } from "../terminal/settle-tracker";
import { markSeen } from "../terminal/terminal-hosts";
import { openTerminalWithCommand } from "../terminal/terminal-actions";
import { AddMemberDialog } from "./AddMemberDialog";
import { CameraMotion } from "./camera-motion";
import { cameraMoveFor } from "./camera-moves";
import { isOnScreen, isWhollyInside, pathData, revealCamera, sidePath, straightPath, treePath, zoomAround, type Rect } from "./map-geometry";
import { isPlainShell, type Member } from "./member-status";
import { easeOutCubic, glideStep, MOVE_MS, prefersReducedMotion, progressAt, sameTargets } from "./map-motion";
import { MemberCard, type GripKind } from "./MemberCard";
import { NoteCard } from "./NoteCard";
import { SearchDialog, searchEntries, type SearchEntry } from "./SearchDialog";
import { teamCopy } from "./team-copy";
import {
  automaticZoomLimits,
  boxesToFit,
  CARD_LIMITS,
  CARD_SIZE,
  clampSize,
  extraRowsForDrag,
  fitCamera,
  focusNeighbourhood,
  NOTE_HEIGHT,
  NOTE_WIDTH,
  noteKey,
  noteSlotsForDrag,
  placeTopRow,
  READABLE_ZOOM,
  resolveOverlaps,
  routeNoteLine,
  siblingOrderForDrag,
  teamLines,
  TERMINAL_LIMITS,
  TERMINAL_SIZE,
  treeLayout,
  type Box,
  type Camera,
  type Line,
  type NoteSlot,
  type Point,
  type Size,
} from "./team-layout";
import { connectionKind, mayOrchestrate, mayPair, OPPOSITE, type HandleSide } from "./team-rules";
import { noteVisibilityKey, useTeamStore } from "./team-store";
import { Tip } from "../workspace/menu";

const m = teamCopy.map;
const ZOOM = { min: 0.2, max: 1.5 };
const FIT_LIMITS = { min: ZOOM.min, max: 1.1 };
const FIT_PADDING = { x: 18, y: 52 };
const ZOOM_STEP = 1.16;
const DRAG_THRESHOLD = 4;
/** The height of an open card's header bar, which holds its buttons, in map units. */
const CARD_HEADER = 32;

/** Whether the boxes, drawn at `zoom`, fit into the area within the fit's padding. */
function fitsInto(boxes: readonly Rect[], zoom: number, area: Size): boolean {
  if (boxes.length === 0) return true;
  const width = Math.max(...boxes.map((b) => b.x + b.width)) - Math.min(...boxes.map((b) => b.x));
  const height = Math.max(...boxes.map((b) => b.y + b.height)) - Math.min(...boxes.map((b) => b.y));
  return width * zoom <= area.width - 2 * FIT_PADDING.x + 0.5 && height * zoom <= area.height - 2 * FIT_PADDING.y + 0.5;
}
const LINE_COLOUR = "color-mix(in oklch, var(--foreground) 23%, transparent)";
const HIGHLIGHT_COLOUR = "color-mix(in oklch, color-mix(in oklch, var(--agent) 55%, transparent), var(--muted-foreground))";

type Drag = { key: string; note: boolean; corner: Point; grab: Point; start: Point; moved: boolean };
type Connect = { source: string; side: HandleSide; note: boolean; from: Point; to: Point };
type Resize = { key: string; size: Size };

/** The width of the context panel and its edge while it is docked open, from the page's properties. */
function panelReserve(element: HTMLElement | null): number {
  const style = element ? getComputedStyle(element) : null;
  const width = Number.parseFloat(style?.getPropertyValue("--workspace-context-width") ?? "") || 282;
  const edge = Number.parseFloat(style?.getPropertyValue("--workspace-context-edge") ?? "") || 17;
  return width + edge;
}

const isTextTarget = (target: EventTarget | null) =>
  target instanceof HTMLElement && (target.isContentEditable || target.closest("input, textarea, select, [contenteditable='true']") !== null);

function ToolButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <Tip label={label}>
      <button
        type="button"
        aria-label={label}
        onClick={onClick}
        className="flex h-[30px] w-[34px] items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
      >
        {children}
      </button>
    </Tip>
  );
}

// The context panel's toggle at the top right: at the docked panel's left edge (the panel's width at
// each window size, its 8 px edge, the 32 px toggle and a 4 px gap), or 4 px in from the corner.
const TOGGLE_ROOM_OPEN = "right-[326px] pl-[326px] max-[1120px]:right-[290px] max-[1120px]:pl-[290px] max-[1000px]:right-[274px] max-[1000px]:pl-[274px]";
const TOGGLE_ROOM_CLOSED = "right-10 pl-10";

/**
 * The toolbar is centred over the view; where the view is too narrow for that beside the toggle (a
 * small window, a large page zoom) it ends left of the toggle instead. Its strip is as wide as the view
 * less the toggle's room on both sides, and the toolbar starts from the strip's right end.
 */
function Toolbar({ worktree, dockedOpen }: { worktree: string; dockedOpen: boolean }) {
  const newTerminal = () => openTerminalWithCommand(worktree, null);
  const preview = () => {
    const { repos, worktrees } = useWorkspaceStore.getState();
    const repo = ownerOfWorktree(repos, worktrees, worktree);
    const info = repo ? (worktrees[repo.id] ?? []).find((w) => w.path === worktree) : undefined;
    if (repo && info) useDialogStore.getState().askWorktreePreview({ repoId: repo.id, worktree: info });
  };
  return (
    <div className={`pointer-events-none absolute top-3 left-0 z-20 flex flex-row-reverse ${dockedOpen ? TOGGLE_ROOM_OPEN : TOGGLE_ROOM_CLOSED}`}>
      <div role="toolbar" aria-label={m.actions} className="pointer-events-auto mx-auto flex shrink-0 items-center gap-0.5 rounded-lg border bg-card p-0.5 shadow-md">
        <ToolButton label={m.newTerminal} onClick={() => void newTerminal()}>
          <SquareTerminal size={16} />
        </ToolButton>
        <ToolButton label={m.newNote} onClick={() => useTeamStore.getState().startNote({ pinToMap: true })}>
          <StickyNote size={16} />
        </ToolButton>
        <ToolButton label={m.addMember} onClick={() => useTeamStore.getState().setAddOpen(true)}>
          <UserPlus size={16} />
        </ToolButton>
        {isRemoteWorktreePath(worktree) && (
          <ToolButton label={m.preview} onClick={preview}>
            <AppWindow size={16} />
          </ToolButton>
        )}
      </div>
    </div>
  );
}

export function TeamView({ worktree, selected }: { worktree: string; selected: boolean }) {
  const team = useTeamStore.getState;
  const loaded = useTeamStore((s) => s.loaded);
  const allMembers = useTeamStore((s) => s.members);
  const members = useMemo(() => allMembers.filter((x) => x.worktree === worktree), [allMembers, worktree]);
  const expandedList = useTeamStore((s) => s.expanded);
  const extraRows = useTeamStore((s) => s.extraRows);
  const siblingOrder = useTeamStore((s) => s.siblingOrder);
  const pairs = useTeamStore((s) => s.pairs);
  const openIds = useTeamStore((s) => s.openIds);
  const keepCameraIds = useTeamStore((s) => s.keepCameraIds);
  const cardSizes = useTeamStore((s) => s.cardSizes);
  const terminalSizes = useTeamStore((s) => s.terminalSizes);
  const allNotes = useTeamStore((s) => s.notes);
  const allLinks = useTeamStore((s) => s.noteLinks);
  const visibility = useTeamStore((s) => s.noteMapVisibility);
  const selectedId = useTeamStore((s) => s.selectedId);
  const selectedNote = useTeamStore((s) => s.selectedNote);
  const focusedTerminalId = useTeamStore((s) => s.focusedTerminalId);
  const openingPending = useTeamStore((s) => s.openingPending);
  const sessions = useTerminalStore((s) => s.sessions);
  const activeTerminal = useTerminalStore((s) => s.activeByWorktree[worktree]);
  const presets = useAgentCatalogStore((s) => s.presets);
  const dockedOpen = useRightPanelStore((s) => s.dockedOpen);

  const container = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState<Size>({ width: 0, height: 0 });
  const [camera, setCameraState] = useState<Camera>({ zoom: 1, x: 0, y: 0 });
  const cameraRef = useRef(camera);
  const setCamera = useCallback((next: Camera) => {
    cameraRef.current = next;
    setCameraState(next);
  }, []);
  // Automatic camera moves glide unless motion is reduced; the user's own moves stop them. What
  // takes the keyboard focus during a glide is brought into view once the glide ends.
  const revealFocusRef = useRef<(target: HTMLElement) => void>(() => {});
  const [motion] = useState(
    () =>
      new CameraMotion<HTMLElement>(
        { get: () => cameraRef.current, set: setCamera },
        (target) => revealFocusRef.current(target),
        (target) => document.activeElement === target,
      ),
  );
  const stopCamera = useCallback(() => motion.stop(), [motion]);
  const moveCamera = useCallback((target: Camera, animate: boolean) => motion.move(target, animate), [motion]);
  const userCamera = useCallback((next: Camera) => motion.user(next), [motion]);
  // The zoom the person chose with the zoom controls, the wheel or a fit they asked for.
  const chosenZoom = useRef(1);
  const userZoom = useCallback(
    (next: Camera) => {
      chosenZoom.current = next.zoom;
      userCamera(next);
    },
    [userCamera],
  );
  useEffect(() => {
    return stopCamera;
  }, [stopCamera]);
  // The terminals on the map wait for a still camera before fitting, replaying and rendering on the GPU.
  const [settle] = useState(() => new SettleTracker(() => frameScheduler.kick()));
  useEffect(() => {
    return () => settle.dispose();
  }, [settle]);
  useLayoutEffect(() => {
    settle.camera(camera);
  }, [settle, camera]);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [connect, setConnect] = useState<Connect | null>(null);
  const [resize, setResize] = useState<Resize | null>(null);
  const [noteSlots, setNoteSlots] = useState<readonly NoteSlot[]>([]);
  const [noteHeights, setNoteHeights] = useState<Record<string, number>>({});
  const [selectedLines, setSelectedLines] = useState<ReadonlySet<string>>(new Set());
  const [searchOpen, setSearchOpen] = useState(false);
  const [now, setNow] = useState(() => Date.now());
  const fitted = useRef(false);
  const swallowClick = useRef(false);

  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 30_000);
    return () => clearInterval(timer);
  }, []);

  useLayoutEffect(() => {
    const element = container.current;
    if (!element) return;
    const observer = new ResizeObserver(() => setViewport({ width: element.clientWidth, height: element.clientHeight }));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useEffect(() => {
    if (!loaded) return;
    team().startReopening();
    // The bot members' names, colours and conversations come from the bot list.
    useBotsStore
      .getState()
      .load()
      .catch((error) => toast.error(botsCopy.nav.loadBotsFailed, { description: errorMessage(error) }));
  }, [loaded, team]);

  const memberIds = useMemo(() => new Set(members.map((x) => x.id)), [members]);
  const expanded = useMemo(() => new Set(expandedList), [expandedList]);
  const sessionOf = useCallback((member: Member) => sessions.find((s) => s.id === member.sessionId), [sessions]);
  const open = useMemo(() => openIds.filter((id) => memberIds.has(id)), [openIds, memberIds]);
  const notes = useMemo(
    () => allNotes.filter((note) => note.worktree === worktree && visibility[noteVisibilityKey(worktree, note.name)] !== false),
    [allNotes, worktree, visibility],
  );
  const links = useMemo(() => allLinks.filter((link) => link.worktree === worktree), [allLinks, worktree]);

  const sizeOf = useCallback(
    (key: string): Size => {
      if (key.startsWith("note:")) return { width: NOTE_WIDTH, height: noteHeights[key] ?? NOTE_HEIGHT };
      if (resize?.key === key) return resize.size;
      if (open.includes(key)) return terminalSizes[key] ?? TERMINAL_SIZE;
      return cardSizes[key] ?? CARD_SIZE;
    },
    [noteHeights, resize, open, terminalSizes, cardSizes],
  );

  // The active agent of this view: the selected member, else the worktree's active terminal.
  const activeAgent = useMemo(() => {
    const eligible = (x: Member | undefined) => x !== undefined && x.kind === "agent" && open.includes(x.id) && sessionOf(x) !== undefined;
    const chosen = members.find((x) => x.id === selectedId);
    if (eligible(chosen)) return chosen as Member;
    const byTerminal = members.find((x) => x.sessionId !== null && x.sessionId === activeTerminal);
    return eligible(byTerminal) ? (byTerminal as Member) : null;
  }, [members, selectedId, activeTerminal, open, sessionOf]);
  const focused = selected && focusedTerminalId !== null && activeAgent?.id === focusedTerminalId ? focusedTerminalId : null;

  useEffect(() => {
    if (selected && focusedTerminalId !== null && focused === null && memberIds.has(focusedTerminalId)) team().focusTerminal(null);
  }, [selected, focusedTerminalId, focused, memberIds, team]);

  // Placement: the tree layout (with a member drag's rows and order), the notes of the top row,
  // then the overlap pass.
  const placement = useMemo(() => {
    const openWidths = Object.fromEntries(open.map((id) => [id, sizeOf(id).width]));
    const ended = new Set(members.filter((x) => x.status === "closed").map((x) => x.id));
    const input = { members, expanded, extraRows, siblingOrder, pairs, openWidths, ended };
    let layoutInput = input;
    let dragOrder = siblingOrder;
    let dragRows: number | null = null;
    if (drag && !drag.note && drag.moved) {
      const member = members.find((x) => x.id === drag.key);
      if (member) {
        const base = treeLayout(input);
        dragRows = extraRowsForDrag(member, drag.corner.y, base);
        const withRows = { ...input, extraRows: { ...extraRows, [drag.key]: dragRows } };
        dragOrder = siblingOrderForDrag(withRows, drag.key, drag.corner.x, treeLayout(withRows));
        layoutInput = { ...withRows, siblingOrder: dragOrder };
      }
    }
    const tree = treeLayout(layoutInput);
    const noteKeys = notes.map((note) => noteKey(note.name));
    const widthOf = (key: string) => sizeOf(key).width;
    const slots = drag?.note && drag.moved ? noteSlotsForDrag(tree, widthOf, noteKeys, noteSlots, drag.key, drag.corner.x) : noteSlots;
    const withNotes = placeTopRow(tree, widthOf, noteKeys, slots);
    const keys = [...withNotes.keys()];
    const priority = (key: string) => (drag?.key === key ? 0 : open.includes(key) ? 1 : 2);
    const boxes: Box[] = keys
      .map((key) => ({ key, ...(withNotes.get(key) as Point), ...sizeOf(key) }))
      .sort((a, b) => priority(a.key) - priority(b.key));
    const positions = resolveOverlaps(boxes);
    return { positions, slots, dragRows, dragOrder, changed: dragOrder !== siblingOrder || (dragRows ?? extraRows[drag?.key ?? ""] ?? 0) !== (extraRows[drag?.key ?? ""] ?? 0) };
  }, [members, expanded, extraRows, siblingOrder, pairs, open, notes, noteSlots, drag, sizeOf]);

  const rectOf = useCallback(
    (key: string): Rect | null => {
      const at = placement.positions.get(key);
      return at ? { ...at, ...sizeOf(key) } : null;
    },
    [placement, sizeOf],
  );

  // Movement: when placements change every node glides from where it was last drawn to its new
  // place; the dragged card follows the pointer instead and glides from where it was dropped.
  const [drawn, setDrawn] = useState<ReadonlyMap<string, Point>>(() => new Map());
  const drawnRef = useRef(drawn);
  const glide = useRef<{ target: ReadonlyMap<string, Point>; frame: number; dragKey: string | null; dragCorner: Point | null }>({
    target: new Map(),
    frame: 0,
    dragKey: null,
    dragCorner: null,
  });
  useLayoutEffect(() => {
    const g = glide.current;
    const target = placement.positions;
    const dragKey = drag?.moved ? drag.key : null;
    const dropped = g.dragKey !== null && g.dragKey !== dragKey ? { key: g.dragKey, at: g.dragCorner } : null;
    g.dragKey = dragKey;
    g.dragCorner = dragKey !== null && drag ? drag.corner : null;
    const unchanged = dropped === null && sameTargets(g.target, target, dragKey);
    g.target = target;
    if (unchanged) return;
    const commit = (next: ReadonlyMap<string, Point>) => {
      drawnRef.current = next;
      setDrawn(next);
    };
    cancelAnimationFrame(g.frame);
    g.frame = 0;
    const from = new Map(drawnRef.current);
    if (dropped?.at) from.set(dropped.key, dropped.at);
    if (from.size === 0 || prefersReducedMotion()) {
      commit(target);
      return;
    }
    const start = performance.now();
    const step = (now: number) => {
      const p = progressAt(start, now, MOVE_MS);
      commit(glideStep(from, g.target, easeOutCubic(p), g.dragKey));
      g.frame = p < 1 ? requestAnimationFrame(step) : 0;
    };
    g.frame = requestAnimationFrame(step);
  }, [placement.positions, drag]);
  useEffect(() => {
    const g = glide.current;
    return () => cancelAnimationFrame(g.frame);
  }, []);

  /** Where a node is drawn now: its glide position, or the pointer's corner while dragged. */
  const drawnRectOf = (key: string): Rect | null => {
    const at = drag?.moved && drag.key === key ? drag.corner : (drawn.get(key) ?? placement.positions.get(key));
    return at && placement.positions.has(key) ? { ...at, ...sizeOf(key) } : null;
  };

  // A member card whose size changed scales from its old size to the new one; not while the user
  // resizes it, not in focus mode, not under reduced motion.
  const drawnSizes = useRef(new Map<string, Size>());
  const lastResized = useRef<string | null>(null);
  useLayoutEffect(() => {
    const previous = drawnSizes.current;
    const next = new Map<string, Size>();
    const still = prefersReducedMotion();
    for (const key of placement.positions.keys()) {
      const size = sizeOf(key);
      next.set(key, size);
      const old = previous.get(key);
      if (!old || (old.width === size.width && old.height === size.height)) continue;
      if (still || key.startsWith("note:") || key === focused || key === resize?.key || key === lastResized.current) continue;
      const element = container.current?.querySelector<HTMLElement>(`[data-owner="${CSS.escape(key)}"]`);
      if (typeof element?.animate !== "function") continue;
      element.animate([{ transform: `scale(${old.width / size.width}, ${old.height / size.height})` }, { transform: "scale(1)" }], {
        duration: MOVE_MS,
        easing: "ease-in-out",
        composite: "add",
      });
    }
    drawnSizes.current = next;
    lastResized.current = resize?.key ?? null;
  }, [placement, sizeOf, focused, resize]);

  const lines = useMemo(
    () => teamLines(members, new Set(placement.positions.keys()), pairs, notes.map((n) => n.name), links),
    [members, placement, pairs, notes, links],
  );
  const neighbourhood = useMemo(() => focusNeighbourhood(members, pairs, selectedId), [members, pairs, selectedId]);

  // The fit of every node; `subtractPanel` leaves room for the docked context panel. A fit the person
  // asked for sets their zoom; an automatic one keeps it in a small window.
  const fitBoxes = useCallback(
    (boxes: (area: Size, limits: { min: number; max: number }) => Rect[], subtractPanel: boolean, maxZoom: number, animate = false, asked = false, whole = false) => {
      const reserve = subtractPanel ? panelReserve(container.current) : 0;
      const area = { width: Math.max(100, viewport.width - reserve), height: viewport.height };
      if (area.height <= 0) return;
      const limits = { min: ZOOM.min, max: maxZoom };
      const list = boxes(area, limits);
      let target = fitCamera(list, area, FIT_PADDING, asked ? limits : automaticZoomLimits(limits, chosenZoom.current, window.matchMedia(SMALL_WINDOW).matches));
      // A card being centred shows whole, its header's title and buttons included, even where a
      // small window keeps the zoom.
      if (whole && !fitsInto(list, target.zoom, area)) target = fitCamera(list, area, FIT_PADDING, limits);
      if (asked) chosenZoom.current = target.zoom;
      moveCamera(target, animate);
    },
    [viewport, moveCamera],
  );
  const allBoxes = useCallback(() => [...placement.positions.keys()].map((key) => rectOf(key) as Rect), [placement, rectOf]);
  // A fit leaves out the cards of ended terminals when they would make every card too small to
  // read; it always holds every live card and note.
  const fitAll = useCallback(
    (subtractPanel: boolean, animate = false, asked = false) => {
      const ended = new Set(members.filter((x) => x.status === "closed").map((x) => x.id));
      const nodes = [...placement.positions.keys()].map((key) => ({ box: rectOf(key) as Rect, ended: ended.has(key) }));
      fitBoxes((area, limits) => boxesToFit(nodes, area, FIT_PADDING, limits), subtractPanel, FIT_LIMITS.max, animate, asked);
    },
    [fitBoxes, members, placement, rectOf],
  );
  const centre = useCallback(
    (key: string, maxZoom: number, subtractPanel: boolean, animate = false) => {
      const box = rectOf(key);
      if (box) fitBoxes(() => [box], subtractPanel, maxZoom, animate, false, true);
    },
    [rectOf, fitBoxes],
  );

  // Brings a card into the part of the view the controls and the docked panel leave free, by
  // panning the map only as far as needed; `part` (in map units) is what must show when the card is
  // larger than that room. With `whenCut` the map moves only for a card whose header bar, with its
  // buttons, is cut by the view's edge or lies under the panel.
  const reveal = useCallback(
    (key: string, subtractPanel: boolean, part?: Rect, whenCut = false) => {
      const box = rectOf(key);
      if (!box || viewport.width === 0) return;
      const roomWidth = Math.max(100, viewport.width - (subtractPanel ? panelReserve(container.current) : 0));
      const header = { ...box, height: Math.min(box.height, CARD_HEADER) };
      if (whenCut && isWhollyInside(header, cameraRef.current, { width: roomWidth, height: viewport.height })) return;
      const area = {
        x: FIT_PADDING.x,
        y: FIT_PADDING.y,
        width: roomWidth - 2 * FIT_PADDING.x,
        height: Math.max(0, viewport.height - 2 * FIT_PADDING.y),
      };
      const camera = cameraRef.current;
      const target = revealCamera(camera, box, part ?? box, area);
      if (target.x !== camera.x || target.y !== camera.y) moveCamera(target, true);
    },
    [rectOf, viewport, moveCamera],
  );

  // Whether panning alone shows the card readable and whole in the room beside the docked panel.
  const revealable = (key: string) => {
    const box = rectOf(key);
    const zoom = cameraRef.current.zoom;
    if (!box || zoom < READABLE_ZOOM) return false;
    return fitsInto([box], zoom, { width: Math.max(100, viewport.width - panelReserve(container.current)), height: viewport.height });
  };

  // The shortcut's and the overview's hooks into this view, while it is the selected one.
  // From a terminal (or in focus mode) the key goes back to the map, onto the terminal's card and
  // out of focus mode; from the map it goes into the active agent's terminal in focus mode.
  const toggleFocus = useCallback((): boolean => {
    const active = document.activeElement;
    const terminalCard = active?.closest(".terminal-view")?.closest<HTMLElement>("[data-team-id]") ?? null;
    if (focused !== null || terminalCard !== null) {
      const card = terminalCard ?? document.querySelector<HTMLElement>(`[data-team-worktree="${CSS.escape(worktree)}"] [data-team-id="${CSS.escape(focused ?? "")}"]`);
      if (focused !== null) team().focusTerminal(null);
      const left = members.find((m) => m.id === card?.dataset.teamId)?.sessionId ?? null;
      if (left !== null) useTerminalStore.getState().leaveByKeyboard(left);
      card?.focus({ preventScroll: true });
      // Leaving focus mode draws the card again: the card drawn then takes the focus.
      const key = card?.dataset.teamId ?? "";
      requestAnimationFrame(() => {
        const drawn = document.querySelector<HTMLElement>(`[data-team-worktree="${CSS.escape(worktree)}"] [data-team-id="${CSS.escape(key)}"]`);
        if (drawn && drawn !== document.activeElement) drawn.focus({ preventScroll: true });
      });
      return true;
    }
    if (activeAgent === null) return false;
    team().focusTerminal(activeAgent.id);
    return true;
  }, [focused, activeAgent, team, worktree, members]);
  useEffect(() => {
    if (!selected) return;
    team().setFitMap(() => fitAll(useRightPanelStore.getState().dockedOpen, false, true));
    team().setToggleTerminalFocus(toggleFocus);
    return () => {
      if (useTeamStore.getState().toggleTerminalFocus === toggleFocus) team().setToggleTerminalFocus(null);
      team().setFitMap(null);
    };
  }, [selected, fitAll, toggleFocus, team]);

  // First fit, once the selected view has a node: only when no terminal card is open.
  const nodeCount = placement.positions.size;
  useEffect(() => {
    if (!selected || fitted.current || nodeCount === 0 || viewport.width === 0 || focused !== null) return;
    fitted.current = true;
    // With saved cards reopening nothing else moves the camera: the newest of them is centred, so
    // that it does not stay where the first camera left it, under the toolbar or off the view.
    if (open.length === 0) fitAll(true);
    else centre(open[open.length - 1], 1, true);
  }, [selected, nodeCount, viewport, open, fitAll, centre, focused]);

  // Nodes that appear outside the part of the view beside the context panel (members an agent
  // added, a note pinned elsewhere) bring everything into view; an opened card is centred above.
  const previousKeys = useRef<ReadonlySet<string> | null>(null);
  useEffect(() => {
    const keys = new Set(placement.positions.keys());
    const before = previousKeys.current;
    previousKeys.current = keys;
    if (before === null || !selected || !fitted.current || focused !== null || viewport.width === 0) return;
    const added = [...keys].filter((key) => !before.has(key) && !open.includes(key));
    if (added.length === 0) return;
    const area = { width: Math.max(100, viewport.width - panelReserve(container.current)), height: viewport.height };
    if (added.some((key) => { const box = rectOf(key); return box !== null && !isWhollyInside(box, cameraRef.current, area); })) fitAll(true, true);
    // Only new nodes move the camera.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [placement]);

  // Cards opened or closed move the camera to what changed.
  const previousOpen = useRef<string[]>(open);
  const previousFocused = useRef<string | null>(focused);
  // The last reopened card arrives together with the end of the reopening: it moves nothing either.
  const previousPending = useRef(openingPending);
  useEffect(() => {
    const before = previousOpen.current;
    const wasFocused = previousFocused.current;
    const wasPending = previousPending.current;
    previousOpen.current = open;
    previousFocused.current = focused;
    previousPending.current = openingPending;
    if (!selected || focused !== null || viewport.width === 0) return;
    const move = cameraMoveFor({
      before,
      after: open,
      fitted: fitted.current,
      keepCamera: keepCameraIds,
      wasFocused,
      reopening: openingPending > 0 || wasPending > 0,
    });
    if (move.kind === "centre") centre(move.key, 1, true, true);
    else if (move.kind === "fitAll") fitAll(true, true);
    // A new card never opens too small to read, nor too large for the room beside the panel (at a
    // large page zoom): it is centred instead.
    else if (move.kind === "reveal" && !revealable(move.key)) centre(move.key, 1, true, true);
    else if (move.kind === "reveal") reveal(move.key, true, undefined, true);
    // Only a change of the open cards moves the camera.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);

  // Focus mode stops the camera and the focused card's animations.
  useEffect(() => {
    if (focused === null) return;
    stopCamera();
    const element = container.current?.querySelector<HTMLElement>(`[data-owner="${CSS.escape(focused)}"]`);
    for (const animation of element?.getAnimations?.({ subtree: true }) ?? []) animation.cancel();
  }, [focused, stopCamera]);

  // A resized view keeps its camera while everything is still on screen. When a node fell outside,
  // everything fits again; the newest open card, when cut, is then centred without zooming in.
  const previousViewport = useRef(viewport);
  useEffect(() => {
    const before = previousViewport.current;
    previousViewport.current = viewport;
    if (!selected || focused !== null || before.width === 0 || (before.width === viewport.width && before.height === viewport.height)) return;
    if (allBoxes().some((box) => !isOnScreen(box, cameraRef.current, viewport))) fitAll(true);
    // The newest card must show whole in the room beside the panel, where it was centred.
    const newest = open.length > 0 ? rectOf(open[open.length - 1]) : null;
    const room = { width: Math.max(100, viewport.width - panelReserve(container.current)), height: viewport.height };
    if (newest && !isWhollyInside(newest, cameraRef.current, room)) centre(open[open.length - 1], Math.min(1, cameraRef.current.zoom), true);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [viewport]);

  // Leaving the selected view drops the keyboard focus from it.
  useEffect(() => {
    if (!selected && container.current?.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
  }, [selected]);

  const toMap = useCallback((clientX: number, clientY: number): Point => {
    const box = container.current?.getBoundingClientRect() ?? { left: 0, top: 0 };
    const cam = cameraRef.current;
    return { x: (clientX - box.left - cam.x) / cam.zoom, y: (clientY - box.top - cam.y) / cam.zoom };
  }, []);

  // Pointer gestures run on the window until the button is released.
  const track = (onMove: (event: PointerEvent) => void, onUp: (event: PointerEvent) => void) => {
    const move = (event: PointerEvent) => onMove(event);
    const up = (event: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      onUp(event);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  const inView = (target: EventTarget | null) => target instanceof Node && container.current?.contains(target) === true;

  // The map's box never scrolls: the browser scrolls it to show what takes the focus, which would
  // carry the controls off screen. The map pans instead.
  const unscroll = () => {
    const box = container.current;
    if (box && (box.scrollTop !== 0 || box.scrollLeft !== 0)) box.scrollTo(0, 0);
  };
  // Focus that comes with a pointer press lands where the person points; other focus (the keyboard,
  // the program) brings its card into view.
  const pressing = useRef(false);
  const onPressCapture = () => {
    pressing.current = true;
    const release = () => {
      pressing.current = false;
      window.removeEventListener("pointerup", release, true);
      window.removeEventListener("pointercancel", release, true);
    };
    window.addEventListener("pointerup", release, true);
    window.addEventListener("pointercancel", release, true);
  };
  const onFocusIn = (event: React.FocusEvent) => {
    unscroll();
    if (!selected || focused !== null || pressing.current || !(event.target instanceof HTMLElement)) return;
    // A camera move under way (a card just opened and took the focus) is not stopped half-way, at
    // a zoom it was passing through: what took the focus is brought into view once it ends.
    if (!motion.waitFor(event.target)) revealFocused(event.target);
  };
  const revealFocused = (target: HTMLElement) => {
    const owner = target.closest<HTMLElement>("[data-owner]");
    const key = owner?.dataset.owner;
    if (!owner || key === undefined || !inView(owner)) return;
    const zoom = cameraRef.current.zoom;
    const card = owner.getBoundingClientRect();
    // A terminal's keys go to an input it keeps out of sight: the terminal is what must show.
    const shown = target.closest<HTMLElement>(".terminal-view") ?? target;
    const piece = shown.getBoundingClientRect();
    const at = rectOf(key);
    if (!at || zoom <= 0) return;
    const left = Math.min(Math.max(piece.left, card.left), card.right);
    const top = Math.min(Math.max(piece.top, card.top), card.bottom);
    reveal(key, dockedOpen, {
      x: at.x + (left - card.left) / zoom,
      y: at.y + (top - card.top) / zoom,
      width: (Math.min(Math.max(piece.right, card.left), card.right) - left) / zoom,
      height: (Math.min(Math.max(piece.bottom, card.top), card.bottom) - top) / zoom,
    });
  };
  revealFocusRef.current = revealFocused;

  const onBackgroundDown = (event: ReactPointerEvent) => {
    if (!inView(event.target) || event.button !== 0 || (event.target as Element).closest("[data-owner], [data-line-id], button, [role=toolbar]")) return;
    const start = { x: event.clientX, y: event.clientY, camera: cameraRef.current };
    let moved = false;
    track(
      (move) => {
        const dx = move.clientX - start.x;
        const dy = move.clientY - start.y;
        if (!moved && Math.hypot(dx, dy) < DRAG_THRESHOLD) return;
        moved = true;
        activity("teamPan");
        userCamera({ ...start.camera, x: start.camera.x + dx, y: start.camera.y + dy });
      },
      () => {
        if (moved) return;
        team().select(null);
        setSelectedLines(new Set());
      },
    );
  };

  const onWheel = (event: React.WheelEvent) => {
    if (!inView(event.target)) return;
    const box = container.current?.getBoundingClientRect();
    if (!box) return;
    userZoom(zoomAround(cameraRef.current, Math.exp(-event.deltaY * 0.0015), { x: event.clientX - box.left, y: event.clientY - box.top }, ZOOM));
  };

  const zoomBy = (factor: number) => {
    const reserve = dockedOpen ? panelReserve(container.current) : 0;
    userZoom(zoomAround(cameraRef.current, factor, { x: Math.max(100, viewport.width - reserve) / 2, y: viewport.height / 2 }, ZOOM));
  };

  const onCardDown = (key: string, note: boolean, event: ReactPointerEvent) => {
    const target = event.target as Element;
    if (!inView(target) || event.button !== 0 || key === focused || target.closest("button, textarea, input, [data-card-body], [data-handle], [data-grip]")) return;
    const corner = placement.positions.get(key);
    if (!corner) return;
    const pointer = toMap(event.clientX, event.clientY);
    const start = { x: event.clientX, y: event.clientY };
    let current: Drag = { key, note, corner, grab: { x: pointer.x - corner.x, y: pointer.y - corner.y }, start, moved: false };
    track(
      (move) => {
        if (!current.moved && Math.hypot(move.clientX - start.x, move.clientY - start.y) < DRAG_THRESHOLD) return;
        if (!current.moved) window.getSelection()?.removeAllRanges();
        const at = toMap(move.clientX, move.clientY);
        current = { ...current, moved: true, corner: { x: at.x - current.grab.x, y: note ? 0 : at.y - current.grab.y } };
        setDrag(current);
      },
      () => {
        setDrag(null);
        if (!current.moved) return;
        swallowClick.current = true;
        setTimeout(() => (swallowClick.current = false), 0);
      },
    );
  };

  // A finished member drag stores its rows and order; a note drag keeps its slots.
  const placementRef = useRef(placement);
  placementRef.current = placement;
  const previousDrag = useRef<Drag | null>(null);
  useEffect(() => {
    const ended = previousDrag.current;
    previousDrag.current = drag;
    if (drag !== null || ended === null || !ended.moved) return;
    const finished = placementRef.current;
    if (ended.note) setNoteSlots(finished.slots);
    else {
      if (finished.dragRows !== null) team().setExtraRows(ended.key, finished.dragRows);
      if (finished.dragOrder !== useTeamStore.getState().siblingOrder) team().setSiblingOrder(finished.dragOrder);
    }
  }, [drag, team]);

  const onHandleDown = (source: string, side: HandleSide, note: boolean, event: ReactPointerEvent) => {
    const box = rectOf(source);
    if (!box) return;
    const from = note
      ? { x: box.x, y: box.y + box.height / 2 }
      : side === "top"
        ? { x: box.x + box.width / 2, y: box.y }
        : side === "bottom"
          ? { x: box.x + box.width / 2, y: box.y + box.height }
          : side === "left"
            ? { x: box.x, y: box.y + box.height / 2 }
            : { x: box.x + box.width, y: box.y + box.height / 2 };
    setConnect({ source, side, note, from, to: toMap(event.clientX, event.clientY) });
    track(
      (move) => setConnect((c) => (c ? { ...c, to: toMap(move.clientX, move.clientY) } : c)),
      (up) => {
        setConnect(null);
        const owner = document.elementFromPoint(up.clientX, up.clientY)?.closest("[data-owner]")?.getAttribute("data-owner") ?? null;
        if (owner === null || owner === source) return;
        connectNodes(source, side, note, owner);
      },
    );
  };

  const connectNodes = (source: string, side: HandleSide, note: boolean, target: string) => {
    if (note) {
      const name = source.slice("note:".length);
      const member = members.find((x) => x.id === target);
      const linked = links.some((l) => l.note === name && l.memberId === target);
      if (member && !linked && !isPlainShell(member) && allNotes.some((n) => n.worktree === worktree && n.name === name)) {
        void team().linkNote(worktree, name, target);
      }
      return;
    }
    if (target.startsWith("note:")) return;
    const connection = connectionKind(source, side, target, OPPOSITE[side]);
    if (connection?.kind === "orchestrates") {
      if (mayOrchestrate(members, connection.parent, connection.child)) void team().setParent(connection.child, connection.parent);
    } else if (connection?.kind === "talks") {
      if (mayPair(members, pairs, connection.from, connection.to)) void team().setLinked(connection.from, connection.to, true);
    }
  };

  const onGripDown = (key: string, grip: GripKind, event: ReactPointerEvent) => {
    event.stopPropagation();
    event.preventDefault();
    stopCamera();
    const startSize = sizeOf(key);
    const start = { x: event.clientX, y: event.clientY };
    const limits = open.includes(key) ? TERMINAL_LIMITS : CARD_LIMITS;
    let latest = startSize;
    let frame = 0;
    track(
      (move) => {
        const zoom = cameraRef.current.zoom;
        latest = clampSize(
          {
            width: startSize.width + (grip === "bottom" ? 0 : (move.clientX - start.x) / zoom),
            height: startSize.height + (grip === "right" ? 0 : (move.clientY - start.y) / zoom),
          },
          limits,
        );
        if (frame === 0) {
          frame = requestAnimationFrame(() => {
            frame = 0;
            setResize({ key, size: latest });
          });
        }
      },
      () => {
        cancelAnimationFrame(frame);
        setResize(null);
        if (open.includes(key)) team().setTerminalSize(key, latest);
        else team().setCardSize(key, latest);
      },
    );
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const target = event.target as Element;
    if (!inView(target)) return;
    if (event.key === "Escape" && !event.shiftKey) {
      if (focused !== null) {
        if (target.closest(".terminal-view, [role=menu], [role=dialog]")) return;
        event.preventDefault();
        const key = focused;
        team().focusTerminal(null);
        requestAnimationFrame(() =>
          container.current?.querySelector<HTMLElement>(`[data-team-id="${CSS.escape(key)}"] [data-focus-toggle]`)?.focus(),
        );
        return;
      }
      if (!event.defaultPrevented) team().select(null);
    }
  };

  const deleteLines = useRef<(event: KeyboardEvent) => void>(() => {});
  deleteLines.current = (event: KeyboardEvent) => {
    if ((event.key !== "Delete" && event.key !== "Backspace") || isTextTarget(event.target) || selectedLines.size === 0) return;
    event.preventDefault();
    for (const line of lines) {
      if (!selectedLines.has(line.id)) continue;
      if (line.kind === "tree") void team().setParent(line.to, null);
      else if (line.kind === "pair") void team().setLinked(line.from, line.to, false);
      else if (line.kind === "note") void team().unlinkNote(worktree, line.from.slice("note:".length), line.to);
    }
    setSelectedLines(new Set());
  };
  useEffect(() => {
    if (!selected) return;
    const onKey = (event: KeyboardEvent) => deleteLines.current(event);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selected]);

  const entries = useMemo(
    () => searchEntries(members.filter((x) => placement.positions.has(x.id)), notes),
    [members, notes, placement],
  );
  const pick = async (entry: SearchEntry) => {
    const limit = Math.max(0.82, Math.min(cameraRef.current.zoom, 1.2));
    if (entry.member) {
      if (!(await team().revealMember(entry.member.id))) return;
      team().select(entry.member.id);
    } else if (entry.note) team().selectNote({ worktree, name: entry.note.name });
    requestAnimationFrame(() => centre(entry.key, limit, true));
  };

  const linkable = members.filter((x) => !isPlainShell(x));
  const hasChildren = (id: string) => members.some((x) => x.parentId === id);
  const onHeight = useCallback((key: string, height: number) => setNoteHeights((h) => (h[key] === height ? h : { ...h, [key]: height })), []);

  // The open terminal cards on screen (in focus mode only the focused one); the agents whose cards
  // came or went count as seen now for the terminals' GPU renderers.
  const onScreen: ReadonlySet<string> = new Set(
    focused !== null
      ? [focused]
      : open.filter((key) => {
          const box = drawnRectOf(key);
          return box !== null && isOnScreen(box, camera, viewport);
        }),
  );
  const onScreenKey = [...onScreen].join("\n");
  const seenOnScreen = useRef<ReadonlySet<string>>(new Set());
  useEffect(() => {
    const before = seenOnScreen.current;
    seenOnScreen.current = onScreen;
    const changed = [...onScreen].filter((key) => !before.has(key)).concat([...before].filter((key) => !onScreen.has(key)));
    const sessions = changed.flatMap((key) => {
      const member = members.find((x) => x.id === key);
      return member?.kind === "agent" && member.sessionId !== null ? [member.sessionId] : [];
    });
    if (sessions.length > 0) markSeen(sessions);
    // The set's contents, not its identity, decide.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [onScreenKey]);

  if (!loaded) return null;

  const empty = members.length === 0 && notes.length === 0;
  const transform = `translate(${camera.x}px, ${camera.y}px) scale(${camera.zoom})`;
  const reserveRight = dockedOpen ? panelReserve(container.current) : 0;

  const lineView = (line: Line) => {
    const from = drawnRectOf(line.from);
    const to = drawnRectOf(line.to);
    if (!from || !to) return null;
    let points: Point[] | null;
    if (line.kind === "note") {
      const others = [...placement.positions.keys()].filter((key) => key !== line.from && key !== line.to).map((key) => drawnRectOf(key) as Rect);
      points = routeNoteLine(from, to, others);
    } else points = line.kind === "tree" ? treePath(from, to) : line.kind === "wait" ? straightPath(from, to) : sidePath(from, to);
    if (points === null) return null;
    const chosen = selectedLines.has(line.id);
    const lit = chosen || (neighbourhood.has(line.from) && neighbourhood.has(line.to));
    const style = {
      stroke: lit ? HIGHLIGHT_COLOUR : line.kind === "wait" ? "var(--foreground)" : LINE_COLOUR,
      strokeWidth: lit ? 1.7 : line.kind === "note" ? 1 : line.kind === "wait" ? 1.25 : 1.4,
      strokeDasharray: line.kind === "pair" ? "1 6" : line.kind === "note" ? "2 3" : undefined,
    };
    return (
      <g
        key={line.id}
        data-line-id={line.id}
        data-line-kind={line.kind}
        data-selected={chosen ? "true" : undefined}
        onPointerDown={(event) => event.stopPropagation()}
        onClick={(event) => {
          event.stopPropagation();
          // A picked line takes the keyboard to the map, out of any terminal, so Delete reaches it.
          container.current?.focus({ preventScroll: true });
          setSelectedLines((current) => {
            const next = new Set(event.shiftKey ? current : []);
            if (current.has(line.id) && event.shiftKey) next.delete(line.id);
            else next.add(line.id);
            return next;
          });
        }}
        className="cursor-pointer"
      >
        <path d={pathData(points)} fill="none" stroke="transparent" strokeWidth={12} style={{ pointerEvents: "stroke" }} />
        <path d={pathData(points)} fill="none" style={style} markerEnd={line.kind === "wait" ? "url(#team-wait-arrow)" : undefined} />
      </g>
    );
  };

  const focusedMember = focused !== null ? members.find((x) => x.id === focused) : undefined;

  const memberCard = (member: Member, style: React.CSSProperties, inFocus: boolean) => {
    const cardOpen = open.includes(member.id);
    return (
      <div
        key={member.id}
        data-owner={member.id}
        onPointerDown={(event) => onCardDown(member.id, false, event)}
        onClickCapture={(event) => {
          if (swallowClick.current) {
            event.stopPropagation();
            event.preventDefault();
          }
        }}
        style={style}
        className="pointer-events-auto absolute origin-top-left"
      >
        <MemberCard
          member={member}
          session={sessionOf(member)}
          presets={presets}
          now={now}
          hasChildren={hasChildren(member.id)}
          expanded={expanded.has(member.id)}
          selected={selectedId === member.id}
          open={cardOpen}
          active={selected && (focused === null || inFocus)}
          onScreen={inFocus || onScreen.has(member.id)}
          resizeLive={resize?.key === member.id}
          focused={inFocus}
          onHandleDown={(side, event) => onHandleDown(member.id, side, false, event)}
          onGripDown={(grip, event) => onGripDown(member.id, grip, event)}
        />
      </div>
    );
  };

  return (
    <MapSettleContext.Provider value={settle}>
      <section
        ref={container}
        aria-label={m.label}
        tabIndex={-1}
        data-team-worktree={worktree}
        onPointerDown={onBackgroundDown}
        onPointerDownCapture={onPressCapture}
        onFocus={onFocusIn}
        onScroll={unscroll}
        onWheel={onWheel}
        onKeyDown={onKeyDown}
        className="relative size-full overflow-hidden outline-none select-none"
        style={{
          backgroundImage: "radial-gradient(circle, color-mix(in oklch, var(--foreground) 9%, transparent) 1px, transparent 1px)",
          backgroundSize: "22px 22px",
          backgroundPosition: "11px 11px",
        }}
      >
        {empty ? (
          <>
            <Toolbar worktree={worktree} dockedOpen={dockedOpen} />
            <div className="absolute inset-0 flex flex-col items-center justify-center gap-2 p-6 text-center">
              <h2 className="text-base font-medium">{m.emptyTitle}</h2>
              <p className="max-w-sm text-muted-foreground">{m.emptyBody}</p>
            </div>
          </>
        ) : (
          <>
            <svg
              className="absolute inset-0 size-full"
              data-team-lines={lines.filter((l) => l.kind === "tree" || l.kind === "pair").length}
              style={{ visibility: focused !== null ? "hidden" : undefined, pointerEvents: "none" }}
            >
              <defs>
                <marker id="team-wait-arrow" viewBox="0 0 10 10" refX="10" refY="5" markerWidth="7.2" markerHeight="7.2" orient="auto-start-reverse">
                  <path d="M0,0 L10,5 L0,10 z" fill="var(--foreground)" />
                </marker>
              </defs>
              <g transform={`translate(${camera.x} ${camera.y}) scale(${camera.zoom})`} style={{ pointerEvents: "auto" }}>
                {lines.map(lineView)}
                {connect && (
                  <line
                    x1={connect.from.x}
                    y1={connect.from.y}
                    x2={connect.to.x}
                    y2={connect.to.y}
                    stroke="var(--ring)"
                    strokeWidth={1.5}
                    strokeDasharray="4 4"
                    style={{ pointerEvents: "none" }}
                  />
                )}
              </g>
            </svg>
            <div className="pointer-events-none absolute inset-0" inert={focused !== null} style={{ visibility: focused !== null ? "hidden" : undefined }}>
              <div className="absolute top-0 left-0 origin-top-left" data-card-layer style={{ transform }}>
                {drag?.moved && (drag.note || placement.changed) && (() => {
                  const slot = rectOf(drag.key);
                  return slot ? (
                    <div
                      className="absolute rounded-[var(--radius)] border-2 border-dashed border-ring bg-ring/10"
                      style={{ left: slot.x, top: slot.y, width: slot.width, height: slot.height }}
                    />
                  ) : null;
                })()}
                {notes.map((note) => {
                  const key = noteKey(note.name);
                  const at = drawnRectOf(key);
                  if (!at) return null;
                  const linkedIds = new Set(links.filter((l) => l.note === note.name).map((l) => l.memberId));
                  return (
                    <div
                      key={key}
                      data-owner={key}
                      onPointerDown={(event) => onCardDown(key, true, event)}
                      className={`pointer-events-auto absolute ${drag?.key === key ? "z-10" : ""}`}
                      style={{ left: at.x, top: at.y, width: NOTE_WIDTH }}
                    >
                      <NoteCard
                        note={note}
                        linkable={linkable.filter((x) => !linkedIds.has(x.id))}
                        linked={linkedIds.size > 0}
                        selected={selectedNote?.worktree === worktree && selectedNote.name === note.name}
                        onHeight={(height) => onHeight(key, height)}
                        onHandleDown={(event) => onHandleDown(key, "right", true, event)}
                        swallowClick={() => swallowClick.current}
                      />
                    </div>
                  );
                })}
                {members.map((member) => {
                  const at = drawnRectOf(member.id);
                  if (!at || member.id === focused) return null;
                  return memberCard(
                    member,
                    { left: at.x, top: at.y, width: at.width, height: at.height, zIndex: drag?.key === member.id ? 10 : undefined },
                    false,
                  );
                })}
              </div>
            </div>
            {focusedMember &&
              memberCard(
                focusedMember,
                {
                  left: 16,
                  top: 54,
                  width: reserveRight > 0 ? `max(100px, calc(100% - ${reserveRight}px - 32px))` : "calc(100% - 32px)",
                  height: "calc(100% - 70px)",
                  zIndex: 30,
                },
                true,
              )}
            {focused === null && (
              <>
                <button
                  type="button"
                  aria-label={m.search}
                  title={m.search}
                  onClick={() => setSearchOpen(true)}
                  className="absolute top-[15px] left-4 z-20 flex size-8 items-center justify-center rounded-md border bg-card text-muted-foreground shadow-md hover:text-foreground"
                >
                  <Search size={16} />
                </button>
                <Toolbar worktree={worktree} dockedOpen={dockedOpen} />
                <div role="group" aria-label={m.zoom} className="absolute bottom-3 left-4 z-20 flex items-center gap-0.5 rounded-lg border bg-card p-0.5 shadow-md">
                  <ToolButton label={m.zoomOut} onClick={() => zoomBy(1 / ZOOM_STEP)}>
                    <Minus size={14} />
                  </ToolButton>
                  <span className="w-10 text-center text-meta tabular-nums" data-zoom-percent>
                    {Math.round(camera.zoom * 100)}%
                  </span>
                  <ToolButton label={m.zoomIn} onClick={() => zoomBy(ZOOM_STEP)}>
                    <Plus size={14} />
                  </ToolButton>
                  <ToolButton label={m.fit} onClick={() => fitAll(dockedOpen, false, true)}>
                    <Maximize size={14} />
                  </ToolButton>
                </div>
              </>
            )}
          </>
        )}
        <SearchDialog entries={entries} open={searchOpen} onOpenChange={setSearchOpen} onPick={(entry) => void pick(entry)} />
        {selected && <AddMemberDialog />}
      </section>
    </MapSettleContext.Provider>
  );
}

