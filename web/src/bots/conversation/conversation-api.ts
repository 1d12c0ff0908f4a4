// The commands of bot threads, channels and their conversations, with the records they answer.
// Each call resolves with the answer or rejects with an IpcRequestError carrying the back end's
// kind and sentence. Commands without generated bindings yet are sent by name.
import { unwrapResult } from "../../bindings/runtime";
import { commands } from "../../ipc/bindings";
import { call } from "../shared/bots-api";
import type { ImageUpload } from "./conversation-types";

/** Every page read asks for this many messages. */
export const PAGE_SIZE = 30;

export type PageCursor = { before?: string | null; around?: string | null; after?: string | null };

export const conversationApi = {
  threads: (id: string) => unwrapResult(commands.botsThreads(id)),
  createThread: (id: string) => unwrapResult(commands.botsThreadCreate(id)),
  renameThread: (id: string, thread: string, title: string) => unwrapResult(commands.botsThreadRename(id, thread, title)),
  deleteThread: (id: string, thread: string) => unwrapResult(commands.botsThreadDelete(id, thread)),
  previews: () => unwrapResult(commands.botsMessagePreviews()),

  conversation: (id: string, thread: string) => unwrapResult(commands.botsConversation(id, thread)),
  page: (conversation: string, cursor: PageCursor = {}) =>
    unwrapResult(commands.botsConversationPage(conversation, cursor.before ?? null, cursor.around ?? null, cursor.after ?? null, PAGE_SIZE)),
  turns: (id: string, thread: string) => unwrapResult(commands.botsTurns(id, thread)),
  queueSend: (id: string, thread: string, turn: string, text: string) => unwrapResult(commands.botsQueueSend(id, thread, turn, text)),
  sendImage: (id: string, thread: string, turn: string, text: string, image: ImageUpload) => unwrapResult(commands.botsSendImage(id, thread, turn, text, image)),
  stopAndSend: (id: string, thread: string, stopTurn: string | null, turn: string, text: string) =>
    unwrapResult(commands.botsStopAndSend(id, thread, stopTurn, turn, text)),
  stopTurn: (id: string, thread: string, turn: string) => unwrapResult(commands.botsStopTurn(id, thread, turn)),
  stop: (id: string, thread: string) => unwrapResult(commands.botsStop(id, thread)),
  cancelQueued: (id: string, thread: string, turn: string) => unwrapResult(commands.botsQueueCancel(id, thread, turn)),
  retry: (id: string, thread: string, turn: string) => unwrapResult(commands.botsRetry(id, thread, turn)),
  runQueue: (id: string, thread: string) => unwrapResult(commands.botsQueueRun(id, thread)),
  approveAccess: (id: string, thread: string, messageId: string) => call<unknown>("bots_approve_access", { id, thread, messageId }),
  denyAccess: (id: string, thread: string, messageId: string) => call<unknown>("bots_deny_access", { id, thread, messageId }),
  activity: (conversation: string, after: number | null, replyIds: string[]) => unwrapResult(commands.botsActivity(conversation, after, replyIds)),
  readImage: (id: string, thread: string, image: string) => unwrapResult(commands.botsReadImage(id, thread, image)),
  saveImage: (id: string, thread: string, image: string) => unwrapResult(commands.botsSaveImage(id, thread, image)),

  channels: () => unwrapResult(commands.channelsList()),
  createChannel: (name: string, members: string[]) => unwrapResult(commands.channelsCreate({ name, members })),
  updateMembers: (id: string, members: string[]) => unwrapResult(commands.channelsUpdateMembers(id, members)),
  deleteChannel: (id: string) => unwrapResult(commands.channelsDelete(id)),
  channelConversation: (id: string) => unwrapResult(commands.channelsConversation(id)),
  channelChat: (id: string, text: string) => unwrapResult(commands.channelsChat(id, text)),
  channelStop: (id: string) => unwrapResult(commands.channelsStop(id)),
};
