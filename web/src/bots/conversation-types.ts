// The records of bot conversations as the back end sends them: messages, pages, turns, threads,
// channels, activity runs and the payloads of the conversation events. Generated records are
// re-exported; the others are declared here until their bindings are generated.

export type {
  AccessRequest,
  AccessState,
  Author,
  ChatImage,
  ChatMessage,
  ChatMessageAdded,
  ConfigurationChange,
  GitHubInlineComment,
  PreparedGitHubReview,
  RequestKind,
} from "../bindings/commands";
import type { Author, ChatMessage } from "../bindings/commands";

export type TurnState = "queued" | "running" | "interrupted";
export type TurnRecord = { question: ChatMessage; state: TurnState };

export type ConversationPage = {
  messages: ChatMessage[];
  olderCursor: string | null;
  newerCursor: string | null;
  pendingRequests: ChatMessage[];
};

export type ThreadSummary = { id: string; title: string; createdAt: number; updatedAt: number };
export type ChannelSummary = { id: string; name: string; members: string[] };
export type BotMessagePreview = { bot: string; thread: string; author: Author; text: string; at: number };

export type BotReply = { ok: boolean; text: string };
export type Submitted = { status: "queued" } | { status: "answered"; reply: BotReply };
export type ImageUpload = { name: string; data: string };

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

export type ConversationChanged = { thread: string };
