// Records of the team commands as the back end writes them: members, pairs, notes and their links,
// questions and the changes of one reported turn.
import type { HarnessId } from "../ipc/types";

export type TeamMemberKind = "agent" | "bot";
export type TaskState = "pending" | "running" | "done" | "failed" | "cancelled";
export type DispatchState = "running" | "stopped";
export type QueryState = "waiting" | "answered" | "endedWithoutAnswer";
export type QueryDisplay = "waiting" | "needsYou" | "answered" | "endedWithoutAnswer";

export type TeamLastMessage = { id: string; kind: string; body: string; createdAt: number };

export type TeamMember = {
  id: string;
  worktree: string;
  kind: TeamMemberKind;
  role: string;
  harness: HarnessId | null;
  botId: string | null;
  parentId: string | null;
  orchestrator: boolean;
  task: string;
  acceptance: string;
  taskState: TaskState | null;
  dependsOn: string[];
  dispatchState: DispatchState | null;
  executionWorktree: string | null;
  sessionId: string | null;
  expanded: boolean;
  workerState: string | null;
  lastMessage: TeamLastMessage | null;
};

export type TeamPair = { a: string; b: string };
export type TeamNote = { worktree: string; name: string; body: string };
export type TeamNoteLink = { worktree: string; note: string; memberId: string };
export type TeamSnapshot = { members: TeamMember[]; pairs: TeamPair[]; notes: TeamNote[]; noteLinks: TeamNoteLink[] };

export type TeamQuery = {
  id: string;
  worktree: string;
  askerId: string;
  targetId: string;
  state: QueryState;
  question: string;
  answer: string | null;
  reportAsked: boolean;
  createdAt: number;
  answeredAt: number | null;
};
export type QueryView = { query: TeamQuery; display: QueryDisplay };

export type TurnChangeKind = "added" | "modified" | "staged" | "deleted" | "committed" | "reverted";
export type TurnChangeFile = { kind: TurnChangeKind; path: string; originalPath: string | null };
export type TurnChanges = {
  shared: boolean;
  truncated: boolean;
  files: TurnChangeFile[];
  startedAt: number | null;
  endedAt: number | null;
};

export type NewTeamMember =
  | {
      kind: "agent";
      role: string;
      harness: HarnessId | null;
      parentId: string | null;
      orchestrator: boolean;
      task: string;
      acceptance: string;
      dependsOn: string[];
      worktree: string;
      sessionId: string | null;
    }
  | { kind: "bot"; botId: string; role: string; worktree: string };
