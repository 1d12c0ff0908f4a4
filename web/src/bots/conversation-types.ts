// The records of bot conversations as the back end sends them: messages, pages, turns, threads,
// channels, activity runs and the payloads of the conversation events. Generated records are
// re-exported; the others are declared here until their bindings are generated.

export type {
  AccessRequest,
  AccessState,
  Author,
  BotMessagePreview,
  BotReply,
  ChatImage,
  ChatMessage,
  ChatMessageAdded,
  ConfigurationChange,
  ConversationPage,
  GitHubInlineComment,
  ImageUpload,
  PreparedGitHubReview,
  RequestKind,
  Submitted,
  ThreadSummary,
  TurnRecord,
  TurnState,
} from "../bindings/commands";

export type ChannelSummary = { id: string; name: string; members: string[] };

export type ActivityKind = "read" | "search" | "edit" | "command" | "worker" | "review" | "tool";
export type ActivityOutcome = "running" | "finished" | "failed" | "stopped" | "interrupted";
export type ActivityStep = { id: number; kind: ActivityKind; state: ActivityOutcome };
export type ActivityRun = {
  id: string;
  replyId: string;
  author: string;
  startedAtMs: number;
  finishedAtMs: number | null;
  state: ActivityOutcome;
  steps: ActivityStep[];
  omitted: number;
};
export type ActivitySnapshot = { revision: number; runs: ActivityRun[]; removedReplies: string[] };
