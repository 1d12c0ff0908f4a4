// The team commands the front end calls, typed by the records they send and answer.
import { send, toResult, type Result } from "../bindings/runtime";
import type { IpcError } from "../ipc/types";
import type { NewTeamMember, QueryView, TeamMember, TeamSnapshot, TurnChanges } from "./team-types";

function call<T>(command: string, args: Record<string, unknown>): Promise<Result<T, IpcError>> {
  return toResult<T, IpcError>(send<T>(command, args));
}

export const teamCommands = {
  teamSnapshot: () => call<TeamSnapshot>("team_snapshot", {}),
  teamAddMember: (member: NewTeamMember) => call<TeamMember>("team_add_member", { member }),
  teamDismissMember: (memberId: string) => call<string | null>("team_dismiss_member", { memberId }),
  teamSetParent: (memberId: string, parentId: string | null) => call<null>("team_set_parent", { memberId, parentId }),
  teamSetOrchestrator: (memberId: string, orchestrator: boolean) =>
    call<null>("team_set_orchestrator", { memberId, orchestrator }),
  teamSetLinked: (a: string, b: string, linked: boolean) => call<null>("team_set_linked", { a, b, linked }),
  teamSetExpanded: (memberId: string, expanded: boolean) => call<null>("team_set_expanded", { memberId, expanded }),
  teamNoteSave: (worktree: string, name: string, expected: string | null, content: string) =>
    call<boolean>("team_note_save", { worktree, name, expected, content }),
  teamNoteDelete: (worktree: string, name: string) => call<null>("team_note_delete", { worktree, name }),
  teamNoteLink: (worktree: string, name: string, memberId: string) =>
    call<null>("team_note_link", { worktree, name, memberId }),
  teamNoteUnlink: (worktree: string, name: string, memberId: string) =>
    call<null>("team_note_unlink", { worktree, name, memberId }),
  teamTurnChanges: (messageId: string) => call<TurnChanges | null>("team_turn_changes", { messageId }),
  teamQueries: (worktree: string) => call<QueryView[]>("team_queries", { worktree }),
};
