// Routes the conversation events to the stores, once for the whole window: each payload's
// `thread` is the conversation key.
import { toast } from "sonner";
import { appEvents } from "../../ipc/events";
import { errorMessage } from "../../ipc/error-message";
import { useActivityStore } from "../activity/bot-activity-store";
import { useConversationStore } from "./bot-conversation-store";
import { conversationCopy } from "./conversation-copy";

let started = false;

export function startConversationEvents(): void {
  if (started) return;
  started = true;
  const store = useConversationStore.getState;
  void appEvents.botReplyDelta.listen(({ payload }) => store().delta(payload.thread, payload.author, payload.text));
  void appEvents.chatMessageAdded.listen(({ payload }) => store().added(payload.thread, payload.message));
  void appEvents.channelStatus.listen(({ payload }) => store().status(payload.thread, payload));
  void appEvents.botTurnsChanged.listen(({ payload }) => {
    store()
      .turnsChanged(payload.thread)
      .catch((error) => toast.error(conversationCopy.chat.loadFailed, { description: errorMessage(error) }));
  });
  void appEvents.botActivityChanged.listen(({ payload }) => useActivityStore.getState().refresh(payload.thread));
}
