// The front end's model of every agent team: the snapshot of members, pairs, notes and links with
// each member's derived status, and the team map's view state (selection, open terminal cards,
// sizes, manual rows and orders, the note and member dialogs). Views change teams only through
// its actions; each action calls one team command and the back end's `team-changed` reloads it.
import { toast } from "sonner";
import { create } from "zustand";
import { errorMessage } from "../ipc/error-message";
import { appEvents } from "../ipc/events";
import { unwrapResult, type Result } from "../ipc/ipc-result";
import type { HarnessId, IpcError } from "../ipc/types";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useTerminalStore } from "../stores/terminal-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { activity } from "../performance/performance-probe";
import { onSessionStarted, presetLaunchLine, requestCloseTerminal } from "../terminal/terminal-actions";
import { isPlainShell, memberFromSnapshot, withStatuses, type Member } from "./member-status";
import { clearNoteDraft } from "./note-drafts";
import { commands as teamCommands } from "../ipc/ipc-result";
import { teamCopy } from "./team-copy";
import type { Size } from "./team-layout";
import { collapsedAncestors, isVisible } from "./team-rules";
import type { TeamNote, TeamNoteLink, TeamPair } from "./team-types";

export const OPEN_CARDS_KEY = "vesk.team.open";
export const NOTE_MAP_VISIBILITY_KEY = "vesk.team.noteMapVisibility";

export type NoteRef = { worktree: string; name: string };
export type SaveOutcome = "saved" | "conflict" | "failed";
export type NewMemberChoice =
  | { kind: "agent"; role: string; harness: HarnessId | null; parentId: string | null; orchestrator: boolean }
  | { kind: "bot"; botId: string; role: string };

export const noteVisibilityKey = (worktree: string, name: string) => JSON.stringify([worktree, name]);

function readJson(key: string): unknown {
  try {
    const text = globalThis.localStorage?.getItem(key);
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

function writeJson(key: string, value: unknown): void {
  try {
    globalThis.localStorage?.setItem(key, JSON.stringify(value));
  } catch {
    // A preference that cannot be kept is simply not kept.
  }
}

export function readOpenIds(): string[] {
  const value = readJson(OPEN_CARDS_KEY);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

export function readNoteMapVisibility(): Record<string, boolean> {
  const value = readJson(NOTE_MAP_VISIBILITY_KEY);
  if (value === null || typeof value !== "object" || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === "boolean")) as Record<string, boolean>;
}

type TeamState = {
  loaded: boolean;
  members: Member[];
  pairs: TeamPair[];
  notes: TeamNote[];
  noteLinks: TeamNoteLink[];
  expanded: string[];
  selectedId: string | null;
  detailsId: string | null;
  focusedTerminalId: string | null;
  selectedNote: NoteRef | null;
  pickSerial: number;
  extraRows: Record<string, number>;
  cardSizes: Record<string, Size>;
  terminalSizes: Record<string, Size>;
  siblingOrder: Readonly<Record<string, readonly string[]>>;
  openIds: string[];
  /** Members opened with `keepCamera`: the map leaves its camera alone for them. */
  keepCameraIds: string[];
  openingPending: number;
  fitMap: (() => void) | null;
  toggleTerminalFocus: (() => boolean) | null;
  creatingNote: boolean;
  createNoteOnMap: boolean;
  noteMapVisibility: Record<string, boolean>;
  addOpen: boolean;
  /** Members whose terminal is being started again. */
  reviving: string[];

  load(): Promise<void>;
  showSession(sessionId: string, options?: { keepCamera?: boolean }): void;
  openTerminal(id: string, options?: { keepCamera?: boolean }): void;
  closeTerminal(id: string): void;
  setTerminalSize(id: string, size: Size): void;
  setCardSize(id: string, size: Size): void;
  select(id: string | null, options?: { revealContext?: boolean }): void;
  showDetails(id: string | null): void;
  focusTerminal(id: string | null): void;
  selectNote(note: NoteRef | null, options?: { revealContext?: boolean }): void;
  revealMember(id: string): Promise<boolean>;
  toggle(id: string): Promise<void>;
  setOrchestrator(id: string, orchestrator: boolean): Promise<void>;
  setLinked(a: string, b: string, linked: boolean): Promise<void>;
  setParent(id: string, parentId: string | null): Promise<void>;
  dismiss(id: string): Promise<void>;
  setExtraRows(id: string, count: number): void;
  setSiblingOrder(order: Readonly<Record<string, readonly string[]>>): void;
  startNote(options?: { pinToMap?: boolean }): void;
  stopNote(): void;
  setNoteOnMap(worktree: string, name: string, visible: boolean): void;
  saveNote(worktree: string, name: string, expected: string | null, text: string, options?: { pinToMap?: boolean }): Promise<SaveOutcome>;
  removeNote(worktree: string, name: string): Promise<boolean>;
  /** Whether the link took effect (a refusal is said with a toast). */
  linkNote(worktree: string, name: string, memberId: string): Promise<boolean>;
  unlinkNote(worktree: string, name: string, memberId: string): Promise<boolean>;
  setAddOpen(open: boolean): void;
  addMember(choice: NewMemberChoice): Promise<boolean>;
  reviveMember(id: string): Promise<boolean>;
  setFitMap(fit: (() => void) | null): void;
  setToggleTerminalFocus(toggle: (() => boolean) | null): void;
  startReopening(): void;
};

// Load calls are numbered; only the newest call's answer is used.
let loadCounter = 0;
// A `showSession` that found no member yet, carried out by the next load that finds one.
let pendingShow: { sessionId: string; keepCamera: boolean } | null = null;
// Saved open cards, reopened one per animation frame by the first map that loads.
let reopenQueue: string[] | null = readOpenIds();
let reopeningStarted = false;
// The JSON form of each snapshot member, so unchanged members keep their objects.
let memberJson = new Map<string, string>();

/** Runs a team command; a refusal shows one toast and answers null. */
async function change<T>(call: Promise<Result<T, IpcError>>): Promise<{ value: T } | null> {
  try {
    return { value: await unwrapResult(call) };
  } catch (error) {
    toast.error(teamCopy.refused, { description: errorMessage(error) });
    return null;
  }
}

function writeOpenIds(openIds: string[]): void {
  if (reopenQueue !== null && reopenQueue.length > 0) return;
  writeJson(OPEN_CARDS_KEY, openIds);
}

/** Starts a new shell for a plain-shell member in its worktree; null when it could not. */
async function startMemberShell(worktree: string, memberId: string): Promise<string | null> {
  try {
    return (await useTerminalStore.getState().create(worktree, null, memberId)).id;
  } catch (error) {
    toast.error(teamCopy.startFailed, { description: errorMessage(error) });
    return null;
  }
}

/** Starts a member's terminal in the worktree with its harness's launch line; null when it could not. */
async function startMemberTerminal(worktree: string, harness: HarnessId, memberId: string): Promise<string | null> {
  try {
    const preset = useAgentCatalogStore.getState().presets.find((p) => p.harness === harness);
    const line = preset ? await presetLaunchLine(preset) : null;
    if (!line) throw new Error(teamCopy.noPreset(harness));
    const session = await useTerminalStore.getState().create(worktree, line, memberId);
    return session.id;
  } catch (error) {
    toast.error(teamCopy.startFailed, { description: errorMessage(error) });
    return null;
  }
}

export const useTeamStore = create<TeamState>((set, get) => ({
  loaded: false,
  members: [],
  pairs: [],
  notes: [],
  noteLinks: [],
  expanded: [],
  selectedId: null,
  detailsId: null,
  focusedTerminalId: null,
  selectedNote: null,
  pickSerial: 0,
  extraRows: {},
  cardSizes: {},
  terminalSizes: {},
  siblingOrder: {},
  openIds: [],
  keepCameraIds: [],
  openingPending: 0,
  fitMap: null,
  toggleTerminalFocus: null,
  creatingNote: false,
  createNoteOnMap: false,
  noteMapVisibility: readNoteMapVisibility(),
  addOpen: false,
  reviving: [],

  async load() {
    const call = ++loadCounter;
    let members: Member[];
    let snapshot;
    try {
      snapshot = await unwrapResult(teamCommands.teamSnapshot());
      members = snapshot.members.map(memberFromSnapshot);
    } catch (error) {
      if (call === loadCounter) toast.error(teamCopy.loadFailed, { description: errorMessage(error) });
      return;
    }
    if (call !== loadCounter) return;
    const previous = new Map(get().members.map((m) => [m.id, m]));
    const json = new Map<string, string>();
    const kept = snapshot.members.map((raw, i) => {
      const text = JSON.stringify(raw);
      json.set(raw.id, text);
      const before = previous.get(raw.id);
      return before && memberJson.get(raw.id) === text ? before : members[i];
    });
    memberJson = json;
    const same = kept.length === get().members.length && kept.every((m, i) => m === get().members[i]);
    const list = withStatuses(same ? get().members : kept, useTerminalStore.getState().sessions);
    const ids = new Set(list.map((m) => m.id));
    const state = get();
    const openIds = state.openIds.filter((id) => ids.has(id));
    set({
      loaded: true,
      members: list,
      pairs: snapshot.pairs.map((p) => ({ a: p.a, b: p.b })),
      notes: snapshot.notes,
      noteLinks: snapshot.noteLinks,
      expanded: snapshot.members.filter((m) => m.expanded).map((m) => m.id),
      selectedId: state.selectedId !== null && ids.has(state.selectedId) ? state.selectedId : null,
      detailsId: state.detailsId !== null && ids.has(state.detailsId) ? state.detailsId : null,
      ...(openIds.length !== state.openIds.length ? { openIds } : {}),
    });
    if (openIds.length !== state.openIds.length) writeOpenIds(openIds);
    if (pendingShow !== null) {
      const { sessionId, keepCamera } = pendingShow;
      if (list.some((m) => m.kind === "agent" && m.sessionId === sessionId)) {
        pendingShow = null;
        get().showSession(sessionId, { keepCamera });
      }
    }
  },

  showSession(sessionId, options = {}) {
    const member = get().members.find((m) => m.kind === "agent" && m.sessionId === sessionId);
    if (!member) {
      pendingShow = { sessionId, keepCamera: options.keepCamera ?? false };
      return;
    }
    get().openTerminal(member.id, options);
    get().select(member.id, { revealContext: false });
  },

  openTerminal(id, options = {}) {
    if (!get().openIds.includes(id)) activity("teamNodeExpand");
    const openIds = [...get().openIds.filter((x) => x !== id), id];
    const keepCameraIds = options.keepCamera ? [...get().keepCameraIds.filter((x) => x !== id), id] : get().keepCameraIds.filter((x) => x !== id);
    set({ openIds, keepCameraIds });
    writeOpenIds(openIds);
  },

  closeTerminal(id) {
    if (reopenQueue !== null) reopenQueue = reopenQueue.filter((x) => x !== id);
    const openIds = get().openIds.filter((x) => x !== id);
    set({ openIds, ...(reopenQueue !== null ? { openingPending: reopenQueue.length } : {}) });
    writeOpenIds(openIds);
  },

  setTerminalSize(id, size) {
    set({ terminalSizes: { ...get().terminalSizes, [id]: size } });
  },

  setCardSize(id, size) {
    set({ cardSizes: { ...get().cardSizes, [id]: size } });
  },

  select(id, options = {}) {
    const reveal = options.revealContext ?? true;
    const state = get();
    set({
      selectedId: id,
      detailsId: reveal || id === null ? id : state.detailsId,
      selectedNote: null,
      pickSerial: id !== null && reveal ? state.pickSerial + 1 : state.pickSerial,
    });
    const member = id === null ? undefined : state.members.find((m) => m.id === id);
    if (member?.kind === "agent" && member.sessionId !== null) {
      const terminals = useTerminalStore.getState();
      if (terminals.sessions.some((s) => s.id === member.sessionId)) terminals.setActive(member.worktree, member.sessionId);
    }
  },

  showDetails(id) {
    set({ detailsId: id });
  },

  focusTerminal(id) {
    if (id === null) {
      set({ focusedTerminalId: null });
      return;
    }
    const member = get().members.find((m) => m.id === id);
    if (!member || member.kind !== "agent" || member.sessionId === null) return;
    get().select(id, { revealContext: false });
    if (!get().openIds.includes(id)) get().openTerminal(id);
    set({ focusedTerminalId: id });
    useTerminalStore.getState().requestFocus(member.sessionId);
  },

  selectNote(note, options = {}) {
    const reveal = options.revealContext ?? true;
    set((state) => ({
      selectedNote: note,
      selectedId: null,
      detailsId: null,
      pickSerial: note !== null && reveal ? state.pickSerial + 1 : state.pickSerial,
    }));
  },

  async revealMember(id) {
    const expanded = new Set(get().expanded);
    const collapsed = collapsedAncestors(get().members, expanded, id);
    if (collapsed === null) return false;
    for (const ancestor of collapsed) {
      if ((await change(teamCommands.teamSetExpanded(ancestor, true))) === null) return false;
    }
    if (collapsed.length > 0) await get().load();
    return isVisible(get().members, new Set(get().expanded), id);
  },

  async toggle(id) {
    const open = get().expanded.includes(id);
    if ((await change(teamCommands.teamSetExpanded(id, !open))) === null) return;
    if (!open) return;
    const selected = get().selectedId;
    const expanded = new Set(get().expanded.filter((x) => x !== id));
    if (selected !== null && !isVisible(get().members, expanded, selected)) set({ selectedId: null });
  },

  async setOrchestrator(id, orchestrator) {
    await change(teamCommands.teamSetOrchestrator(id, orchestrator));
  },

  async setLinked(a, b, linked) {
    await change(teamCommands.teamSetLinked(a, b, linked));
  },

  async setParent(id, parentId) {
    if ((await change(teamCommands.teamSetParent(id, parentId))) === null) return;
    const state = get();
    const siblingOrder = Object.fromEntries(Object.entries(state.siblingOrder).map(([key, list]) => [key, list.filter((x) => x !== id)]));
    set({ extraRows: { ...state.extraRows, [id]: 0 }, siblingOrder });
    if (parentId !== null && !state.expanded.includes(parentId)) await change(teamCommands.teamSetExpanded(parentId, true));
  },

  async dismiss(id) {
    const member = get().members.find((m) => m.id === id);
    const sessionId = member?.kind === "agent" ? member.sessionId : null;
    if (sessionId !== null && useTerminalStore.getState().sessions.some((s) => s.id === sessionId)) {
      requestCloseTerminal(sessionId);
      return;
    }
    if ((await change(teamCommands.teamDismissMember(id))) === null) return;
    set((state) => ({
      selectedId: state.selectedId === id ? null : state.selectedId,
      detailsId: state.detailsId === id ? null : state.detailsId,
    }));
  },

  setExtraRows(id, count) {
    set({ extraRows: { ...get().extraRows, [id]: Math.max(0, count) } });
  },

  setSiblingOrder(order) {
    set({ siblingOrder: order });
  },

  startNote(options = {}) {
    set({ creatingNote: true, createNoteOnMap: options.pinToMap ?? false });
  },

  stopNote() {
    set({ creatingNote: false, createNoteOnMap: false });
  },

  setNoteOnMap(worktree, name, visible) {
    const noteMapVisibility = { ...get().noteMapVisibility, [noteVisibilityKey(worktree, name)]: visible };
    set({ noteMapVisibility });
    writeJson(NOTE_MAP_VISIBILITY_KEY, noteMapVisibility);
  },

  async saveNote(worktree, name, expected, text, options = {}) {
    const result = await change(teamCommands.teamNoteSave(worktree, name, expected, text));
    if (result === null) return "failed";
    if (result.value) {
      if (expected === null) {
        if (options.pinToMap !== undefined) get().setNoteOnMap(worktree, name, options.pinToMap);
        get().stopNote();
        toast.success(teamCopy.noteCreated(name));
      }
      await get().load();
      return "saved";
    }
    toast.warning(expected === null ? teamCopy.noteNameTaken : teamCopy.noteChanged);
    await get().load();
    return "conflict";
  },

  async removeNote(worktree, name) {
    if ((await change(teamCommands.teamNoteDelete(worktree, name))) === null) return false;
    clearNoteDraft(worktree, name);
    const noteMapVisibility = { ...get().noteMapVisibility };
    delete noteMapVisibility[noteVisibilityKey(worktree, name)];
    const selected = get().selectedNote;
    set({
      noteMapVisibility,
      selectedNote: selected && selected.worktree === worktree && selected.name === name ? null : selected,
    });
    writeJson(NOTE_MAP_VISIBILITY_KEY, noteMapVisibility);
    toast.success(teamCopy.noteRemoved(name));
    await get().load();
    return true;
  },

  async linkNote(worktree, name, memberId) {
    const done = await change(teamCommands.teamNoteLink(worktree, name, memberId));
    await get().load();
    return done !== null;
  },

  async unlinkNote(worktree, name, memberId) {
    const done = await change(teamCommands.teamNoteUnlink(worktree, name, memberId));
    await get().load();
    return done !== null;
  },

  setAddOpen(open) {
    set({ addOpen: open });
  },

  async addMember(choice) {
    const worktree = useWorkspaceStore.getState().selectedWorktreePath;
    if (worktree === null) {
      toast.error(teamCopy.selectWorktreeFirst);
      return false;
    }
    if (choice.kind === "agent" && choice.harness === null) return false;
    const added = await change(
      teamCommands.teamAddMember(
        choice.kind === "bot"
          ? { kind: "bot", botId: choice.botId, role: choice.role, worktree }
          : {
              kind: "agent",
              role: choice.role,
              harness: choice.harness,
              parentId: choice.parentId,
              orchestrator: choice.orchestrator,
              dependsOn: [],
              task: "",
              acceptance: "",
              worktree,
              sessionId: null,
            },
      ),
    );
    if (added === null) return false;
    const member = added.value;
    if (choice.kind === "agent") {
      const sessionId = await startMemberTerminal(worktree, choice.harness as HarnessId, member.id);
      if (sessionId === null) {
        await change(teamCommands.teamDismissMember(member.id));
        return false;
      }
    }
    await get().load();
    get().select(member.id);
    if (choice.kind === "agent") get().openTerminal(member.id);
    set({ addOpen: false });
    if (choice.kind === "agent" && choice.parentId !== null && !get().expanded.includes(choice.parentId)) {
      await change(teamCommands.teamSetExpanded(choice.parentId, true));
    }
    return true;
  },

  async reviveMember(id) {
    const member = get().members.find((m) => m.id === id);
    if (!member || member.kind !== "agent" || get().reviving.includes(id)) return false;
    // A plain shell has no harness: it comes back as a new shell in the same worktree.
    const shell = isPlainShell(member);
    if (member.harness === null && !shell) return false;
    if (member.sessionId !== null && useTerminalStore.getState().sessions.some((s) => s.id === member.sessionId)) return false;
    set({ reviving: [...get().reviving, id] });
    try {
      const sessionId = shell ? await startMemberShell(member.worktree, id) : await startMemberTerminal(member.worktree, member.harness!, id);
      if (sessionId === null) return false;
      await get().load();
      return true;
    } finally {
      set({ reviving: get().reviving.filter((x) => x !== id) });
    }
  },

  setFitMap(fit) {
    set({ fitMap: fit });
  },

  setToggleTerminalFocus(toggle) {
    set({ toggleTerminalFocus: toggle });
  },

  startReopening() {
    if (reopeningStarted) return;
    reopeningStarted = true;
    const queue = reopenQueue ?? [];
    set({ openingPending: queue.length });
    const step = () => {
      const queueNow = reopenQueue ?? [];
      const key = queueNow.shift();
      if (key !== undefined) {
        reopenQueue = queueNow;
        const state = get();
        if (state.members.some((m) => m.id === key) && !state.openIds.includes(key)) set({ openIds: [...state.openIds, key] });
      }
      if ((reopenQueue ?? []).length > 0) {
        set({ openingPending: (reopenQueue ?? []).length });
        requestAnimationFrame(step);
      } else {
        reopenQueue = null;
        set({ openingPending: 0 });
        writeOpenIds(get().openIds);
      }
    };
    if (queue.length === 0) {
      reopenQueue = null;
      return;
    }
    requestAnimationFrame(step);
  },
}));

let started = false;

/** Loads the team once and reloads it on every `team-changed`; follows the worktree and the terminals. */
export function startTeamStore(): void {
  if (started) return;
  started = true;
  void useTeamStore.getState().load();
  void appEvents.teamChanged.listen(() => void useTeamStore.getState().load());
  onSessionStarted((id) => useTeamStore.getState().showSession(id, { keepCamera: true }));
  useWorkspaceStore.subscribe((state, previous) => {
    if (state.selectedWorktreePath === previous.selectedWorktreePath) return;
    useTeamStore.setState({ selectedId: null, detailsId: null, focusedTerminalId: null, creatingNote: false });
  });
  useTerminalStore.subscribe((state, previous) => {
    if (state.sessions === previous.sessions) return;
    const team = useTeamStore.getState();
    const members = withStatuses(team.members, state.sessions);
    if (members !== team.members) useTeamStore.setState({ members });
    // A worker whose session started or stopped running: the back end turns ended workers into reports.
    const running = (sessions: typeof state.sessions, id: string) => sessions.some((s) => s.id === id && s.running);
    const flipped = team.members.some(
      (m) => m.workerState !== null && m.sessionId !== null && running(state.sessions, m.sessionId) !== running(previous.sessions, m.sessionId),
    );
    if (flipped) void team.load();
  });
}

/** The members of one worktree, in team order. */
export function membersOf(members: Member[], worktree: string): Member[] {
  return members.filter((m) => m.worktree === worktree);
}

export const hasParent = (member: Member) => member.parentId !== null;

/** The text a card shows as its task. */
export const taskText = (member: Member) => (hasParent(member) ? member.task : teamCopy.noTask);

