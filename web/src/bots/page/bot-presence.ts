// What the navigation panel says of each bot: whether it is working, and the one-line preview of
// its latest message, from loaded conversations when they are newer than the saved preview.
import { isBusy, type ConversationState } from "../conversation/bot-conversation-store";
import { conversationCopy } from "../conversation/conversation-copy";
import type { BotMessagePreview, ChatMessage } from "../conversation/conversation-types";
import { previewText } from "../conversation/reply-split";

const c = conversationCopy.threads;
type Conversations = Record<string, ConversationState>;

export function isWorking(bot: string, conversations: Conversations): boolean {
  return Object.entries(conversations).some(
    ([key, s]) => (key.startsWith(`bot:${bot}:`) && isBusy(s)) || (s.status?.phase === "answering" && s.status.author === bot),
  );
}

/** An automatic thread, in which a trigger runs the bot: "auto-" and the trigger message's ID. */
const AUTOMATIC_THREAD = /^auto-[0-9a-f]{32}$/;

/** The preview line of a bot, or null when there is nothing to say yet. */
export function previewLine(bot: string, conversations: Conversations, saved: BotMessagePreview[] | null): string | null {
  let newest: { message: ChatMessage; trigger: boolean } | null = null;
  for (const [key, s] of Object.entries(conversations)) {
    if (!key.startsWith(`bot:${bot}:`)) continue;
    for (const message of s.messages ?? []) {
      if (message.author === "error" || (message.text === "" && !message.image)) continue;
      if (!newest || message.at >= newest.message.at) newest = { message, trigger: message.author === "user" && key.endsWith(`:auto-${message.id}`) };
    }
  }
  const preview = saved?.find((p) => p.bot === bot);
  const useLoaded = newest !== null && (!preview || newest.message.at >= preview.at);
  if (!useLoaded && !preview) return saved === null ? null : c.noMessages;
  // A trigger's message reads as the conversation labels it, not as the person's.
  const trigger = useLoaded ? newest!.trigger : preview!.author === "user" && AUTOMATIC_THREAD.test(preview!.thread);
  if (trigger) return c.trigger;
  const author = useLoaded ? newest!.message.author : preview!.author;
  const raw = useLoaded ? newest!.message.text : preview!.text;
  const image = useLoaded ? newest!.message.image != null : false;
  let text = (author === "bot" ? previewText(raw) : raw).replace(/\s+/g, " ").trim();
  if (text === "") text = image ? c.imageAttachment : c.interactive;
  return author === "user" ? c.you(text) : text;
}
