// The records of bot conversations as the back end sends them: messages, pages, turns, threads,
// channels, activity runs and the payloads of the conversation events. Generated records are
// re-exported; the others are declared here until their bindings are generated.

export type {
  AccessRequest,
  AccessState,
  ActivityKind,
  ActivityOutcome,
  ActivityRun,
  ActivitySnapshot,
  ActivityStep,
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
