// The geometry of the team map: where cards go, how drags become orders and rows, how notes fill
// the top row, how overlapping cards are pushed apart, which lines exist and how the camera fits.
// Everything here is pure; units are map units (CSS pixels at zoom 1), corners are top-left.
import type { TeamNoteLink, TeamPair } from "./team-types";

export const CARD_WIDTH = 222;
export const CARD_SIZE = { width: 222, height: 118 };
export const CARD_LIMITS = { min: { width: 200, height: 118 }, max: { width: 560, height: 420 } };
export const TERMINAL_SIZE = { width: 480, height: 300 };
export const TERMINAL_LIMITS = { min: { width: 320, height: 180 }, max: { width: 1920, height: 1080 } };
export const ROW_PITCH = 177;
export const SIBLING_PITCH = 256;
export const BLOCK_GAP = 98;
export const NOTE_WIDTH = 222;
export const NOTE_HEIGHT = 96;
export const TOP_ROW_GAP = 34;
export const OVERLAP_GAP = 24;

export type Size = { width: number; height: number };
export type Point = { x: number; y: number };
export type Box = Point & Size & { key: string };

const HALF_CARD = CARD_WIDTH / 2;
/** Sorts after every listed key. */
const UNLISTED = Number.MAX_SAFE_INTEGER;

export function clampSize(size: Size, limits: { min: Size; max: Size }): Size {
  const clamp = (value: number, min: number, max: number) => Math.round(Math.min(max, Math.max(min, value)));
  return { width: clamp(size.width, limits.min.width, limits.max.width), height: clamp(size.height, limits.min.height, limits.max.height) };
}

/** A note's node key. */
export const noteKey = (name: string) => `note:${name}`;

export type LayoutMember = { id: string; parentId: string | null; orchestrator: boolean };

export type LayoutInput = {
  members: LayoutMember[];
  expanded: ReadonlySet<string>;
  extraRows: Readonly<Record<string, number>>;
  /** Per parent key (the empty key for the roots): ordered member keys. */
  siblingOrder: Readonly<Record<string, readonly string[]>>;
  pairs: readonly TeamPair[];
  /** Widths of the open terminal cards. */
  openWidths: Readonly<Record<string, number>>;
  /** Members whose terminal ended: in the stray block they come after the live ones. */
  ended?: ReadonlySet<string>;
};

/** Stable sort by the index in the order list; unlisted keys last. */
export function byOrder<T extends { id: string }>(list: readonly T[], order: readonly string[] | undefined): T[] {
  if (!order) return [...list];
  const index = new Map(order.map((id, i) => [id, i]));
  return list
    .map((item, i) => ({ item, i }))
    .sort((a, b) => (index.get(a.item.id) ?? UNLISTED) - (index.get(b.item.id) ?? UNLISTED) || a.i - b.i)
    .map(({ item }) => item);
}

function partnersOf(pairs: readonly TeamPair[], id: string): string[] {
  return pairs.flatMap((p) => (p.a === id ? [p.b] : p.b === id ? [p.a] : []));
}

/** The least-squares non-decreasing fit of the values (pool adjacent violators). */
export function monotoneFit(values: readonly number[]): number[] {
  const pools: { sum: number; count: number }[] = [];
  for (const value of values) {
    pools.push({ sum: value, count: 1 });
    while (pools.length > 1) {
      const last = pools[pools.length - 1];
      const previous = pools[pools.length - 2];
      if (previous.sum / previous.count <= last.sum / last.count) break;
      previous.sum += last.sum;
      previous.count += last.count;
      pools.pop();
    }
  }
  return pools.flatMap((pool) => Array<number>(pool.count).fill(pool.sum / pool.count));
}

type Placed = { id: string; parentId: string | null; row: number; block: number; visit: number };
const STRAY = -1;

/** Corner positions of every member on the map. */
export function treeLayout(input: LayoutInput): Map<string, Point> {
  const { members, expanded, extraRows, siblingOrder, pairs, openWidths, ended } = input;
  const childrenOf = new Map<string, LayoutMember[]>();
  for (const member of members) {
    if (member.parentId !== null) childrenOf.set(member.parentId, [...(childrenOf.get(member.parentId) ?? []), member]);
  }
  const roots = byOrder(
    members.filter((m) => m.parentId === null),
    siblingOrder[""],
  );
  const placed = new Map<string, Placed>();
  let visit = 0;
  const place = (member: LayoutMember, row: number, block: number) => {
    placed.set(member.id, { id: member.id, parentId: member.parentId, row, block, visit: visit++ });
    if (!expanded.has(member.id)) return;
    for (const child of byOrder(childrenOf.get(member.id) ?? [], siblingOrder[member.id])) {
      if (!placed.has(child.id)) place(child, row + 1 + Math.max(0, extraRows[child.id] ?? 0), block);
    }
  };
  let blocks = 0;
  for (const root of roots) if (root.orchestrator) place(root, 0, blocks++);
  const deepest = Math.max(-1, ...[...placed.values()].map((p) => p.row));
  // Ended shells pile up among the live ones; placed after them, they never keep two live cards
  // apart, so that a fit can show the live ones together.
  const live = (root: LayoutMember) => !ended?.has(root.id);
  for (const root of [...roots.filter(live), ...roots.filter((root) => !live(root))]) {
    if (root.orchestrator) continue;
    const partner = partnersOf(pairs, root.id)
      .map((id) => placed.get(id))
      .find((p) => p !== undefined);
    placed.set(root.id, {
      id: root.id,
      parentId: null,
      row: partner ? partner.row : deepest + 1,
      block: partner ? partner.block : STRAY,
      visit: visit++,
    });
  }

  const byId = new Map(members.map((m) => [m.id, m]));
  const rootOrder = siblingOrder[""];
  const centres = new Map<string, number>();
  const blockIds = [...Array(blocks).keys(), STRAY];
  for (const block of blockIds) {
    const inBlock = [...placed.values()].filter((p) => p.block === block).sort((a, b) => a.visit - b.visit);
    const rows = [...new Set(inBlock.map((p) => p.row))].sort((a, b) => a - b);
    for (const row of rows) {
      const inRow = inBlock.filter((p) => p.row === row);
      const wanted = new Map<string, number>();
      const groups = new Map<string | null, Placed[]>();
      for (const p of inRow) groups.set(p.parentId, [...(groups.get(p.parentId) ?? []), p]);
      for (const [parentId, group] of groups) {
        let base = 0;
        if (parentId !== null) {
          base = centres.get(parentId) ?? 0;
          const open = openWidths[parentId];
          if (open !== undefined) base += (open - CARD_WIDTH) / 2;
        }
        group.forEach((p, i) => wanted.set(p.id, base + (i - (group.length - 1) / 2) * SIBLING_PITCH));
      }
      for (const p of inRow) {
        const member = byId.get(p.id);
        if (!member || member.parentId !== null || member.orchestrator) continue;
        const partner = partnersOf(pairs, p.id).find((id) => centres.has(id) || (id !== p.id && wanted.has(id)));
        if (partner === undefined) continue;
        const partnerCentre = centres.get(partner) ?? (wanted.get(partner) as number);
        const mine = rootOrder?.indexOf(p.id) ?? -1;
        const theirs = rootOrder?.indexOf(partner) ?? -1;
        wanted.set(p.id, partnerCentre + (mine >= 0 && theirs >= 0 && mine < theirs ? -1 : 1));
      }
      const sorted = [...inRow].sort((a, b) => (wanted.get(a.id) as number) - (wanted.get(b.id) as number) || a.visit - b.visit);
      const fit = monotoneFit(sorted.map((p, i) => (wanted.get(p.id) as number) - SIBLING_PITCH * i));
      sorted.forEach((p, i) => centres.set(p.id, fit[i] + SIBLING_PITCH * i));
    }
    if (block !== STRAY) {
      const root = inBlock[0];
      const shift = centres.get(root.id) as number;
      for (const p of inBlock) centres.set(p.id, (centres.get(p.id) as number) - shift);
    }
  }

  const positions = new Map<string, Point>();
  for (const p of placed.values()) positions.set(p.id, { x: Math.round((centres.get(p.id) as number) - HALF_CARD), y: p.row * ROW_PITCH });
  const keysOf = (block: number) => [...placed.values()].filter((p) => p.block === block).map((p) => p.id);
  let previousRight: number | null = null;
  for (let block = 0; block < blocks; block++) {
    const keys = keysOf(block);
    const left = Math.min(...keys.map((k) => (positions.get(k) as Point).x));
    const shift = previousRight === null ? 0 : previousRight + BLOCK_GAP - left;
    for (const k of keys) (positions.get(k) as Point).x += shift;
    previousRight = Math.max(...keys.map((k) => (positions.get(k) as Point).x)) + CARD_WIDTH;
  }
  const stray = keysOf(STRAY);
  const others = [...placed.values()].filter((p) => p.block !== STRAY).map((p) => (positions.get(p.id) as Point).x);
  if (stray.length > 0 && others.length > 0) {
    const centreOf = (xs: number[]) => (Math.min(...xs) + Math.max(...xs) + CARD_WIDTH) / 2;
    const shift = Math.round(centreOf(others) - centreOf(stray.map((k) => (positions.get(k) as Point).x)));
    for (const k of stray) (positions.get(k) as Point).x += shift;
  }
  return positions;
}

/** Rows above a member that a vertical drag implies, from the layout without the drag. */
export function extraRowsForDrag(member: LayoutMember, dragY: number, layout: ReadonlyMap<string, Point>): number {
  if (member.parentId === null) return 0;
  const parent = layout.get(member.parentId);
  if (!parent) return 0;
  return Math.max(0, Math.round(dragY / ROW_PITCH) - Math.round(parent.y / ROW_PITCH) - 1);
}

const sameList = (a: readonly string[] | undefined, b: readonly string[]) => a !== undefined && a.length === b.length && a.every((x, i) => x === b[i]);

/** The sibling orders after a horizontal drag (the same object when nothing changes). */
export function siblingOrderForDrag(
  input: Pick<LayoutInput, "members" | "pairs" | "siblingOrder">,
  dragged: string,
  dragX: number,
  layout: ReadonlyMap<string, Point>,
): Readonly<Record<string, readonly string[]>> {
  const { members, pairs, siblingOrder } = input;
  const member = members.find((m) => m.id === dragged);
  const at = layout.get(dragged);
  if (!member || !at) return siblingOrder;
  if (member.parentId === null && !member.orchestrator) {
    const partner = partnersOf(pairs, dragged).find((id) => layout.get(id)?.y === at.y);
    if (partner !== undefined) {
      const previous = siblingOrder[""];
      const left = dragX < (layout.get(partner) as Point).x;
      if (previous === undefined && !left) return siblingOrder;
      const rest = (previous ?? []).filter((id) => id !== dragged && id !== partner);
      const next = left ? [dragged, partner, ...rest] : [partner, dragged, ...rest];
      return sameList(previous, next) ? siblingOrder : { ...siblingOrder, "": next };
    }
  }
  const key = member.parentId ?? "";
  const siblings = byOrder(
    members.filter((m) => m.parentId === member.parentId && m.id !== dragged),
    siblingOrder[key],
  ).map((m) => m.id);
  const inRow = siblings.filter((id) => layout.get(id)?.y === at.y);
  if (inRow.length === 0) return siblingOrder;
  const leftOf = inRow.filter((id) => (layout.get(id) as Point).x < dragX);
  const next = [...siblings];
  if (leftOf.length > 0) next.splice(next.indexOf(leftOf[leftOf.length - 1]) + 1, 0, dragged);
  else next.splice(next.indexOf(inRow[0]), 0, dragged);
  const current = byOrder(
    members.filter((m) => m.parentId === member.parentId),
    siblingOrder[key],
  ).map((m) => m.id);
  return sameList(siblingOrder[key] ?? current, next) ? siblingOrder : { ...siblingOrder, [key]: next };
}

export type NoteSlot = { note: string; after: string | null };

type TopRowItem = { key: string; note: boolean };

/** The top row's sequence: leading notes, each member with the notes slotted after it, then the rest. */
function topRowSequence(positions: ReadonlyMap<string, Point>, noteKeys: readonly string[], slots: readonly NoteSlot[]): TopRowItem[] {
  const top = [...positions.entries()].filter(([key, p]) => p.y === 0 && !key.startsWith("note:")).sort((a, b) => a[1].x - b[1].x);
  const topKeys = new Set(top.map(([key]) => key));
  const shown = new Set(noteKeys);
  const slotted = slots.filter((s) => shown.has(s.note));
  const sequence: TopRowItem[] = slotted.filter((s) => s.after === null).map((s) => ({ key: s.note, note: true }));
  for (const [key] of top) {
    sequence.push({ key, note: false });
    for (const slot of slotted) if (slot.after === key) sequence.push({ key: slot.note, note: true });
  }
  const placed = new Set(sequence.map((item) => item.key));
  for (const note of noteKeys) if (!placed.has(note)) sequence.push({ key: note, note: true });
  void topKeys;
  return sequence;
}

function placeSequence(sequence: TopRowItem[], positions: ReadonlyMap<string, Point>, widthOf: (key: string) => number): Map<string, Point> {
  const placed = new Map<string, Point>();
  const leftmost = sequence.find((item) => !item.note);
  const start = (leftmost ? (positions.get(leftmost.key) as Point).x : 0) - SIBLING_PITCH;
  let right: number | null = null;
  sequence.forEach((item, i) => {
    let x: number;
    if (item.note) x = i === 0 ? start : (right as number) + TOP_ROW_GAP;
    else {
      x = (positions.get(item.key) as Point).x;
      if (right !== null) x = Math.max(x, right + TOP_ROW_GAP);
    }
    placed.set(item.key, { x, y: 0 });
    right = x + (item.note ? NOTE_WIDTH : widthOf(item.key));
  });
  return placed;
}

/** The positions with the notes slotted into the top row (top-row members may move right). */
export function placeTopRow(
  positions: ReadonlyMap<string, Point>,
  widthOf: (key: string) => number,
  noteKeys: readonly string[],
  slots: readonly NoteSlot[],
): Map<string, Point> {
  const result = new Map(positions);
  for (const [key, point] of placeSequence(topRowSequence(positions, noteKeys, slots), positions, widthOf)) result.set(key, point);
  return result;
}

/** The note slots after a note was dragged to `dragX` (the same list when nothing changes). */
export function noteSlotsForDrag(
  positions: ReadonlyMap<string, Point>,
  widthOf: (key: string) => number,
  noteKeys: readonly string[],
  slots: readonly NoteSlot[],
  dragged: string,
  dragX: number,
): readonly NoteSlot[] {
  const others = noteKeys.filter((k) => k !== dragged);
  const sequence = topRowSequence(positions, others, slots.filter((s) => s.note !== dragged));
  const placed = placeSequence(sequence, positions, widthOf);
  const leftmost = sequence.find((item) => !item.note);
  const candidates = [(leftmost ? (positions.get(leftmost.key) as Point).x : 0) - SIBLING_PITCH];
  for (const item of sequence) candidates.push((placed.get(item.key) as Point).x + (item.note ? NOTE_WIDTH : widthOf(item.key)) + TOP_ROW_GAP);
  let best = 0;
  candidates.forEach((x, i) => {
    if (Math.abs(x - dragX) < Math.abs(candidates[best] - dragX)) best = i;
  });
  const next = [...sequence];
  next.splice(best, 0, { key: dragged, note: true });
  const result: NoteSlot[] = [];
  let after: string | null = null;
  for (const item of next) {
    if (item.note) result.push({ note: item.key, after });
    else after = item.key;
  }
  const same = result.length === slots.length && result.every((s, i) => s.note === slots[i].note && s.after === slots[i].after);
  return same ? slots : result;
}

/**
 * Pushes overlapping cards apart, row group by row group from the top; the first items win ties
 * (the dragged card, then open terminal cards, then the rest).
 */
export function resolveOverlaps(items: readonly Box[]): Map<string, Point> {
  const rows = new Map<number, Box[]>();
  for (const item of items) rows.set(item.y, [...(rows.get(item.y) ?? []), item]);
  const result = new Map<string, Point>();
  let lowest: number | null = null;
  for (const y of [...rows.keys()].sort((a, b) => a - b)) {
    const group = rows.get(y) as Box[];
    const sorted = group.map((item, i) => ({ item, i })).sort((a, b) => a.item.x - b.item.x || a.i - b.i).map(({ item }) => item);
    const before = Math.max(...sorted.map((b) => b.x + b.width));
    const xs: number[] = [];
    let moved = false;
    sorted.forEach((box, i) => {
      let x = box.x;
      if (i > 0) x = Math.max(x, xs[i - 1] + sorted[i - 1].width + OVERLAP_GAP);
      if (x !== box.x) moved = true;
      xs.push(x);
    });
    const after = Math.max(...sorted.map((b, i) => xs[i] + b.width));
    const shift = moved ? (before - after) / 2 : 0;
    const rowY = lowest === null ? y : Math.max(y, lowest + OVERLAP_GAP);
    sorted.forEach((box, i) => result.set(box.key, { x: xs[i] + shift, y: rowY }));
    const bottom = Math.max(...sorted.map((b) => rowY + b.height));
    lowest = lowest === null ? bottom : Math.max(lowest, bottom);
  }
  return result;
}

export type LineKind = "tree" | "pair" | "note" | "wait";
export type Line = { id: string; kind: LineKind; from: string; to: string };

export type LineMember = { id: string; parentId: string | null; dependsOn: readonly string[] };

/** The lines between nodes on the map. */
export function teamLines(
  members: readonly LineMember[],
  onMap: ReadonlySet<string>,
  pairs: readonly TeamPair[],
  shownNotes: readonly string[],
  links: readonly TeamNoteLink[],
): Line[] {
  const lines: Line[] = [];
  for (const m of members) {
    if (m.parentId !== null && onMap.has(m.id) && onMap.has(m.parentId)) lines.push({ id: `${m.parentId}-${m.id}`, kind: "tree", from: m.parentId, to: m.id });
  }
  for (const p of pairs) {
    if (!onMap.has(p.a) || !onMap.has(p.b)) continue;
    const [a, b] = p.a < p.b ? [p.a, p.b] : [p.b, p.a];
    lines.push({ id: `${a}|${b}`, kind: "pair", from: p.a, to: p.b });
  }
  const notes = new Set(shownNotes);
  for (const link of links) {
    if (notes.has(link.note) && onMap.has(link.memberId)) {
      lines.push({ id: `note:${link.note}->${link.memberId}`, kind: "note", from: noteKey(link.note), to: link.memberId });
    }
  }
  for (const m of members) {
    if (!onMap.has(m.id)) continue;
    for (const dep of m.dependsOn) if (onMap.has(dep)) lines.push({ id: `wait:${dep}->${m.id}`, kind: "wait", from: dep, to: m.id });
  }
  return lines;
}

/** The selected member, its ancestors and its pair partners. */
export function focusNeighbourhood(members: readonly LayoutMember[], pairs: readonly TeamPair[], selected: string | null): Set<string> {
  const result = new Set<string>();
  if (selected === null) return result;
  const byId = new Map(members.map((m) => [m.id, m]));
  let current: string | null = selected;
  while (current !== null && !result.has(current)) {
    result.add(current);
    current = byId.get(current)?.parentId ?? null;
  }
  for (const partner of partnersOf(pairs, selected)) result.add(partner);
  return result;
}

export type Camera = { zoom: number; x: number; y: number };

/** The camera that fits the boxes into the viewport with padding, zoom within the limits. */
export function fitCamera(
  boxes: readonly (Point & Size)[],
  viewport: Size,
  padding: { x: number; y: number },
  limits: { min: number; max: number },
): Camera {
  if (boxes.length === 0) return { zoom: 1, x: 0, y: 0 };
  const left = Math.min(...boxes.map((b) => b.x));
  const top = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  const raw = Math.min((viewport.width - 2 * padding.x) / Math.max(right - left, 1), (viewport.height - 2 * padding.y) / Math.max(bottom - top, 1));
  const zoom = Math.min(limits.max, Math.max(limits.min, raw));
  return { zoom, x: viewport.width / 2 - zoom * ((left + right) / 2), y: viewport.height / 2 - zoom * ((top + bottom) / 2) };
}

/** The zoom below which the cards' text can no longer be read. */
export const READABLE_ZOOM = 0.6;

/**
 * The boxes a fit brings into view. The cards of ended terminals stay on the map, but they count
 * only while the fit still shows every card at a readable zoom; otherwise the fit is of the live
 * cards and the notes, all of them, at whatever zoom holds them, so that old sessions do not shrink
 * the ones in use and no live card is left out of view.
 */
export function boxesToFit<B extends Point & Size>(
  boxes: readonly { box: B; ended: boolean }[],
  viewport: Size,
  padding: { x: number; y: number },
  limits: { min: number; max: number },
): B[] {
  const all = boxes.map((b) => b.box);
  const kept = boxes.filter((b) => !b.ended).map((b) => b.box);
  if (kept.length === 0 || kept.length === all.length) return all;
  return fitCamera(all, viewport, padding, limits).zoom >= READABLE_ZOOM ? all : kept;
}

/**
 * The zoom limits of an automatic camera move. In a small window (most often a normal one at a large
 * page zoom) the move keeps at least the zoom the person chose, 100 % until they zoom the map, so that
 * the map does not shrink back what the page zoom enlarged; elsewhere the limits stand.
 */
export function automaticZoomLimits(limits: { min: number; max: number }, chosenZoom: number, smallWindow: boolean): { min: number; max: number } {
  if (!smallWindow) return limits;
  const floor = Math.max(limits.min, chosenZoom);
  return { min: floor, max: Math.max(limits.max, floor) };
}

export const NOTE_LINE_MARGIN = 6;
export const NOTE_LINE_STUB = 10;

type Rect = Point & Size;

const grow = (r: Rect, by: number): Rect => ({ x: r.x - by, y: r.y - by, width: r.width + 2 * by, height: r.height + 2 * by });

/** Whether an axis-aligned segment runs through the box's inside over a positive length. */
function segmentTouches(a: Point, b: Point, box: Rect): boolean {
  const left = Math.min(a.x, b.x);
  const right = Math.max(a.x, b.x);
  const top = Math.min(a.y, b.y);
  const bottom = Math.max(a.y, b.y);
  const overlapX = Math.min(right, box.x + box.width) - Math.max(left, box.x);
  const overlapY = Math.min(bottom, box.y + box.height) - Math.max(top, box.y);
  if (left === right) return left > box.x && left < box.x + box.width && overlapY > 0;
  if (top === bottom) return top > box.y && top < box.y + box.height && overlapX > 0;
  return overlapX > 0 && overlapY > 0;
}

const pathClear = (points: Point[], boxes: Rect[]) =>
  points.every((p, i) => i === 0 || boxes.every((box) => !segmentTouches(points[i - 1], p, box)));

/** Drops repeated points and the middle of three points on one horizontal or vertical line. */
export function simplifyPath(points: Point[]): Point[] {
  const out: Point[] = [];
  for (const p of points) {
    const last = out[out.length - 1];
    if (last && last.x === p.x && last.y === p.y) continue;
    const before = out[out.length - 2];
    if (before && last && ((before.x === last.x && last.x === p.x) || (before.y === last.y && last.y === p.y))) out.pop();
    out.push(p);
  }
  return out;
}

/**
 * The route of a note's line to a member, around the other cards: from the note's side that faces
 * the member to the member's facing side, or null when no clear route exists.
 */
export function routeNoteLine(note: Rect, member: Rect, others: readonly Rect[]): Point[] | null {
  const rightward = member.x + member.width / 2 > note.x + note.width / 2;
  const start = { x: rightward ? note.x + note.width : note.x, y: note.y + note.height / 2 };
  const end = { x: rightward ? member.x : member.x + member.width, y: member.y + member.height / 2 };
  const out = rightward ? 1 : -1;
  const startStub = { x: start.x + out * NOTE_LINE_STUB, y: start.y };
  const endStub = { x: end.x - out * NOTE_LINE_STUB, y: end.y };
  const enlarged = others.map((r) => grow(r, NOTE_LINE_MARGIN));
  if (!pathClear([start, startStub], [note, member, ...enlarged]) || !pathClear([endStub, end], [note, member, ...enlarged])) return null;
  const obstacles = [grow(note, NOTE_LINE_MARGIN), grow(member, NOTE_LINE_MARGIN), ...enlarged];
  const heights = [...new Set([startStub.y, endStub.y, ...obstacles.flatMap((b) => [b.y, b.y + b.height])])];
  const byCloseness = (target: number[]) => [...heights].sort((a, b) => target.reduce((s, t) => s + Math.abs(a - t), 0) - target.reduce((s, t) => s + Math.abs(b - t), 0));
  const finish = (inner: Point[]) => simplifyPath([start, startStub, ...inner, endStub, end]);

  for (const h of byCloseness([startStub.y, endStub.y])) {
    const path = [startStub, { x: startStub.x, y: h }, { x: endStub.x, y: h }, endStub];
    if (pathClear(path, obstacles)) return finish(path.slice(1, -1));
  }
  let best: { length: number; inner: Point[] } | null = null;
  const outer = [Math.min(...obstacles.map((b) => b.x)), Math.max(...obstacles.map((b) => b.x + b.width))];
  for (const x of outer) {
    const clearFrom = (stub: Point) => byCloseness([stub.y]).find((h) => pathClear([stub, { x: stub.x, y: h }, { x, y: h }], obstacles));
    const h1 = clearFrom(startStub);
    const h2 = clearFrom(endStub);
    if (h1 === undefined || h2 === undefined) continue;
    const inner = [
      { x: startStub.x, y: h1 },
      { x, y: h1 },
      { x, y: h2 },
      { x: endStub.x, y: h2 },
    ];
    if (!pathClear([{ x, y: h1 }, { x, y: h2 }], obstacles)) continue;
    const points = [startStub, ...inner, endStub];
    const length = points.reduce((sum, p, i) => (i === 0 ? 0 : sum + Math.abs(p.x - points[i - 1].x) + Math.abs(p.y - points[i - 1].y)), 0);
    if (best === null || length < best.length) best = { length, inner };
  }
  return best === null ? null : finish(best.inner);
}
