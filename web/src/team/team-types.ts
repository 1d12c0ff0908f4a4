// The team records the screens read, as the generated bindings declare them.
export type {
  NewTeamMember,
  QueryDisplay,
  QueryView,
  TeamLastMessage,
  TeamMember,
  TeamMemberKind,
  TeamNote,
  TeamNoteLink,
  TeamPair,
  TeamQuery,
  TeamSnapshot,
  TurnChangeKind,
  TurnChanges,
  TurnFile as TurnChangeFile,
} from "../ipc/types";
