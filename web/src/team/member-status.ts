// The member record the team views read, built from the snapshot, and the status each member
// shows, derived from its worker state and its terminal session.
import type { AgentStatus, HarnessId, TerminalInfo } from "../ipc/types";
import { isRemoteWorktree } from "../stores/terminal-store";
import { teamCopy } from "./team-copy";
import type { TeamLastMessage, TeamMember, TeamMemberKind } from "./team-types";

export type MemberStatus = "working" | "needsYou" | "done" | "idle" | "unknown" | "closed" | "disconnected" | "failed";
export type WorkerState = "running" | "done" | "failed" | "stopped";
export type ActivityKind = "done" | "failed" | "noReport" | "needsYou" | "question" | "answer" | "other";

export type Member = {
  id: string;
  kind: TeamMemberKind;
  worktree: string;
  role: string;
  parentId: string | null;
  orchestrator: boolean;
  task: string;
  acceptance: string;
  taskState: string | null;
  dependsOn: string[];
  executionWorktree: string | null;
  lastMessage: TeamLastMessage | null;
  workerState: WorkerState | null;
  harness: HarnessId | null;
  sessionId: string | null;
  botId: string | null;
  status: MemberStatus;
  activity: { text: string; at: number; kind: ActivityKind };
};

const WORKER_STATES = new Set<string>(["running", "done", "failed", "stopped"]);
const ACTIVITY_KINDS = new Set<string>(["done", "failed", "noReport", "needsYou", "question", "answer"]);

/** The store's record of a snapshot member; a bot without its bot id, or an unknown kind, is refused. */
export function memberFromSnapshot(member: TeamMember): Member {
  if ((member.kind !== "agent" && member.kind !== "bot") || (member.kind === "bot" && !member.botId)) {
    throw new Error(teamCopy.missingBot(member.id));
  }
  const message = member.lastMessage;
  return {
    id: member.id,
    kind: member.kind,
    worktree: member.worktree,
    role: member.role,
    parentId: member.parentId,
    orchestrator: member.orchestrator,
    task: member.task,
    acceptance: member.acceptance,
    taskState: member.taskState,
    dependsOn: member.dependsOn,
    executionWorktree: member.executionWorktree,
    lastMessage: message,
    workerState: member.workerState !== null && WORKER_STATES.has(member.workerState) ? (member.workerState as WorkerState) : null,
    harness: member.kind === "agent" ? member.harness : null,
    sessionId: member.kind === "agent" ? member.sessionId : null,
    botId: member.kind === "bot" ? member.botId : null,
    status: "idle",
    activity: message
      ? { text: message.body, at: message.createdAt, kind: ACTIVITY_KINDS.has(message.kind) ? (message.kind as ActivityKind) : "other" }
      : { text: "", at: 0, kind: "other" },
  };
}

/** An agent without harness that runs in a terminal: a plain shell. */
export function isPlainShell(member: Pick<Member, "kind" | "harness" | "sessionId">): boolean {
  return member.kind === "agent" && member.harness === null && member.sessionId !== null;
}

export function deriveStatus(member: Member, session: TerminalInfo | undefined): MemberStatus {
  if (member.workerState === null) {
    if (member.kind === "bot" || member.sessionId === null) return "idle";
    if (session?.restorable && isRemoteWorktree(session.worktreePath)) return "disconnected";
    if (session?.running) return session.agentStatus ?? "idle";
    return "closed";
  }
  if (
    member.workerState === "running" &&
    session?.running &&
    isRemoteWorktree(session.worktreePath) &&
    session.agentStatus === ("needsYou" satisfies AgentStatus)
  ) {
    return "needsYou";
  }
  switch (member.workerState) {
    case "running":
      return "working";
    case "done":
      return "done";
    case "failed":
      return "failed";
    default:
      return "closed";
  }
}

/** The members with their statuses; the same list when no status changed, so views do not redraw. */
export function withStatuses(members: Member[], sessions: TerminalInfo[]): Member[] {
  const byId = new Map(sessions.map((s) => [s.id, s]));
  let changed = false;
  const next = members.map((member) => {
    const status = deriveStatus(member, member.sessionId === null ? undefined : byId.get(member.sessionId));
    if (status === member.status) return member;
    changed = true;
    return { ...member, status };
  });
  return changed ? next : members;
}
