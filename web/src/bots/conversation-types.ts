// The records of bot conversations as the back end sends them: messages, pages, turns, threads,
// channels, activity runs and the payloads of the conversation events.

export type Author = "user" | "bot" | "error";

export type ChatImage = { id: string; name: string; width: number; height: number; provider?: string | null };

export type RequestKind = "project" | "commands" | "workers" | "configuration" | "githubReview";
export type AccessState = "pending" | "approved" | "denied";

export type ConfigurationChange = {
  operation: "updateInstructions" | "addSkill" | "addMcpUrl" | "addMcpCommand" | "createBot" | string;
  instructions?: string | null;
  name?: string | null;
  path?: string | null;
  url?: string | null;
  command?: string | null;
  args?: string[] | null;
};

export type ReviewComment = { path: string; line: number; side: string; body: string };
export type PreparedGitHubReview = {
  repository: string;
  generation?: string;
  review: { number: number; revision: { headSha: string }; draft: { body: string; comments: ReviewComment[] } };
};

export type AccessRequest = {
  kind?: RequestKind | string;
  items?: string[];
  repoId?: string | null;
  state?: AccessState;
  configuration?: ConfigurationChange | null;
  githubReview?: PreparedGitHubReview | null;
  afterReply?: string | null;
};

export type ChatMessage = {
  id: string;
  author: Author;
  text: string;
  at: number;
  speaker?: string | null;
  request?: AccessRequest | null;
  image?: ChatImage | null;
  stopped?: boolean;
};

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

export type ChatMessageAdded = { thread: string; message: ChatMessage };
export type ConversationChanged = { thread: string };
