// The commands of bot threads, channels and their conversations, with the records they answer.
// Each call resolves with the answer or rejects with an IpcRequestError carrying the back end's
// kind and sentence.
import { call } from "./bots-api";
import type {
  ActivitySnapshot,
  ChannelSummary,
  BotMessagePreview,
  ChatMessage,
  ConversationPage,
  ImageUpload,
  Submitted,
  ThreadSummary,
  TurnRecord,
} from "./conversation-types";
import type { FileImage } from "../bindings/commands";

/** Every page read asks for this many messages. */
export const PAGE_SIZE = 30;

export type PageCursor = { before?: string | null; around?: string | null; after?: string | null };

export const conversationApi = {
  threads: (id: string) => call<ThreadSummary[]>("bots_threads", { id }),
  createThread: (id: string) => call<ThreadSummary>("bots_thread_create", { id }),
  renameThread: (id: string, thread: string, title: string) => call<ThreadSummary>("bots_thread_rename", { id, thread, title }),
  deleteThread: (id: string, thread: string) => call<null>("bots_thread_delete", { id, thread }),
  previews: () => call<BotMessagePreview[]>("bots_message_previews", {}),

  conversation: (id: string, thread: string) => call<ChatMessage[]>("bots_conversation", { id, thread }),
  page: (conversation: string, cursor: PageCursor = {}) =>
    call<ConversationPage>("bots_conversation_page", {
      conversation,
      before: cursor.before ?? null,
      around: cursor.around ?? null,
      after: cursor.after ?? null,
      limit: PAGE_SIZE,
    }),
  turns: (id: string, thread: string) => call<TurnRecord[]>("bots_turns", { id, thread }),
  queueSend: (id: string, thread: string, turn: string, text: string) => call<Submitted>("bots_queue_send", { id, thread, turn, text }),
  sendImage: (id: string, thread: string, turn: string, text: string, image: ImageUpload) =>
    call<Submitted>("bots_send_image", { id, thread, turn, text, image }),
  stopAndSend: (id: string, thread: string, stopTurn: string | null, turn: string, text: string) =>
    call<Submitted>("bots_stop_and_send", { id, thread, stopTurn, turn, text }),
  stopTurn: (id: string, thread: string, turn: string) => call<boolean>("bots_stop_turn", { id, thread, turn }),
  stop: (id: string, thread: string) => call<boolean>("bots_stop", { id, thread }),
  cancelQueued: (id: string, thread: string, turn: string) => call<null>("bots_queue_cancel", { id, thread, turn }),
  retry: (id: string, thread: string, turn: string) => call<Submitted>("bots_retry", { id, thread, turn }),
  runQueue: (id: string, thread: string) => call<null>("bots_queue_run", { id, thread }),
  approveAccess: (id: string, thread: string, messageId: string) => call<unknown>("bots_approve_access", { id, thread, messageId }),
  denyAccess: (id: string, thread: string, messageId: string) => call<unknown>("bots_deny_access", { id, thread, messageId }),
  activity: (conversation: string, after: number | null, replyIds: string[]) =>
    call<ActivitySnapshot>("bots_activity", { conversation, after, replyIds }),
  readImage: (id: string, thread: string, image: string) => call<FileImage>("bots_read_image", { id, thread, image }),
  saveImage: (id: string, thread: string, image: string) => call<boolean>("bots_save_image", { id, thread, image }),

  channels: () => call<ChannelSummary[]>("channels_list", {}),
  createChannel: (name: string, members: string[]) => call<ChannelSummary>("channels_create", { channel: { name, members } }),
  updateMembers: (id: string, members: string[]) => call<ChannelSummary>("channels_update_members", { id, members }),
  deleteChannel: (id: string) => call<null>("channels_delete", { id }),
  channelConversation: (id: string) => call<ChatMessage[]>("channels_conversation", { id }),
  channelChat: (id: string, text: string) => call<unknown>("channels_chat", { id, text }),
  channelStop: (id: string) => call<boolean>("channels_stop", { id }),
};
