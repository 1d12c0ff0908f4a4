// What the map allows before it asks the back end: which handle pairs connect how, who may
// orchestrate whom, which pairs may be drawn, and which members are visible on the map.
import type { Member } from "./member-status";
import type { TeamPair } from "./team-types";

export type HandleSide = "top" | "bottom" | "left" | "right";
export type Connection = { kind: "talks"; from: string; to: string } | { kind: "orchestrates"; parent: string; child: string };

/** The connection a drag from the source's handle to the target's handle makes, or null. */
export function connectionKind(source: string, sourceSide: HandleSide, target: string, targetSide: HandleSide): Connection | null {
  const sideways = (side: HandleSide) => side === "left" || side === "right";
  if (sideways(sourceSide) && sideways(targetSide)) return { kind: "talks", from: source, to: target };
  if (sourceSide === "bottom" && targetSide === "top") return { kind: "orchestrates", parent: source, child: target };
  if (sourceSide === "top" && targetSide === "bottom") return { kind: "orchestrates", parent: target, child: source };
  return null;
}

export const OPPOSITE: Record<HandleSide, HandleSide> = { top: "bottom", bottom: "top", left: "right", right: "left" };

function ancestorsOf(members: Map<string, Member>, id: string): Set<string> {
  const seen = new Set<string>();
  let current = members.get(id)?.parentId ?? null;
  while (current !== null && !seen.has(current)) {
    seen.add(current);
    current = members.get(current)?.parentId ?? null;
  }
  return seen;
}

export function mayOrchestrate(members: Member[], parentId: string, childId: string): boolean {
  if (parentId === childId) return false;
  const byId = new Map(members.map((m) => [m.id, m]));
  const parent = byId.get(parentId);
  const child = byId.get(childId);
  if (!child || child.kind === "bot" || !parent || !parent.orchestrator) return false;
  if (parent.worktree !== child.worktree) return false;
  return !ancestorsOf(byId, parentId).has(childId);
}

export function isPaired(pairs: TeamPair[], a: string, b: string): boolean {
  return pairs.some((p) => (p.a === a && p.b === b) || (p.a === b && p.b === a));
}

export function mayPair(members: Member[], pairs: TeamPair[], a: string, b: string): boolean {
  if (a === b) return false;
  const first = members.find((m) => m.id === a);
  const second = members.find((m) => m.id === b);
  if (!first || !second || first.worktree !== second.worktree) return false;
  if (isPaired(pairs, a, b)) return false;
  if (first.kind === "bot" && second.kind === "bot") return false;
  return first.parentId !== b && second.parentId !== a;
}

/**
 * The ancestors to expand (topmost first) so the member shows, or null when the chain is broken
 * (a missing or repeated ancestor).
 */
export function collapsedAncestors(members: Member[], expanded: ReadonlySet<string>, id: string): string[] | null {
  const byId = new Map(members.map((m) => [m.id, m]));
  const member = byId.get(id);
  if (!member) return null;
  const seen = new Set<string>();
  const collapsed: string[] = [];
  let current = member.parentId;
  while (current !== null) {
    const ancestor = byId.get(current);
    if (!ancestor || seen.has(current)) return null;
    seen.add(current);
    if (!expanded.has(current)) collapsed.unshift(current);
    current = ancestor.parentId;
  }
  return collapsed;
}

export function isVisible(members: Member[], expanded: ReadonlySet<string>, id: string): boolean {
  return collapsedAncestors(members, expanded, id)?.length === 0;
}
