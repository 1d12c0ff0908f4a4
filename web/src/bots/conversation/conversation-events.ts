// Routes the conversation events to the stores, once for the whole window: each payload's
// `thread` is the conversation key.
import { toast } from "sonner";
import { appEvents } from "../../ipc/events";
import { errorMessage } from "../../ipc/error-message";
import { useActivityStore } from "../activity/bot-activity-store";
import { useConversationStore } from "./bot-conversation-store";
import { conversationCopy } from "./conversation-copy";

/** Subscribes for the life of the root; the answer removes the subscriptions again. */
export function startConversationEvents(): () => void {
  const store = useConversationStore.getState;
  const subscriptions = [
    appEvents.botReplyDelta.listen(({ payload }) => store().delta(payload.thread, payload.author, payload.text)),
    appEvents.chatMessageAdded.listen(({ payload }) => store().added(payload.thread, payload.message)),
    appEvents.channelStatus.listen(({ payload }) => store().status(payload.thread, payload)),
    appEvents.botTurnsChanged.listen(({ payload }) => {
      store()
        .turnsChanged(payload.thread)
        .catch((error) => toast.error(conversationCopy.chat.loadFailed, { description: errorMessage(error) }));
    }),
    appEvents.botActivityChanged.listen(({ payload }) => useActivityStore.getState().refresh(payload.thread)),
  ];
  return () => {
    for (const subscription of subscriptions) subscription.then((unlisten) => unlisten()).catch(() => {});
  };
}
