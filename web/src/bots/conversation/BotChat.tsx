// The conversation of a bot's current thread, as the bots page and the team map show it.
import { useEffect, useMemo, useRef, type ReactNode } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { useConversation } from "./bot-conversation-store";
import type { BotSummary } from "../shared/bots-api";
import { currentThread, useBotsStore } from "../page/bots-store";
import { conversationCopy } from "./conversation-copy";
import { threadKey } from "./conversation-key";
import { ConversationView } from "./ConversationView";
import { McpApprovalStrip } from "../details/McpApprovalCards";

const c = conversationCopy.chat;

/** Loads a bot's threads on mount; a failure shows a toast. */
export function useBotThreads(bot: string): string | null {
  useEffect(() => {
    useBotsStore
      .getState()
      .loadThreads(bot)
      .catch((error) => toast.error(c.loadThreadsFailed, { description: errorMessage(error) }));
  }, [bot]);
  return useBotsStore((s) => currentThread(s.threadsByBot[bot], s.selectedThreadByBot[bot]));
}

type Props = { bot: BotSummary; wideReplies?: boolean; approvals?: ReactNode; renderActive?: boolean };

export function BotChat({ bot, wideReplies = false, approvals, renderActive = true }: Props) {
  const thread = useBotThreads(bot.id);
  const key = thread === null ? "" : threadKey(bot.id, thread);
  const thinking = useConversation(key).thinking;
  const wasThinking = useRef(thinking);
  // The thread list is read again whenever the current thread stops thinking (titles, order).
  useEffect(() => {
    if (wasThinking.current && !thinking)
      useBotsStore
        .getState()
        .loadThreads(bot.id)
        .catch((error) => toast.error(c.loadThreadsFailed, { description: errorMessage(error) }));
    wasThinking.current = thinking;
  }, [thinking, bot.id]);
  const botOf = useMemo(() => {
    const look = { id: bot.id, name: bot.name, color: bot.color };
    return () => look;
  }, [bot.id, bot.name, bot.color]);
  if (thread === null) return null;
  return (
    <ConversationView
      key={key}
      thread={key}
      label={c.label(bot.name)}
      placeholder={c.placeholder(bot.name)}
      empty={c.empty(bot.name)}
      loadFailed={c.loadFailed}
      botOf={botOf}
      approvals={approvals ?? <McpApprovalStrip bot={bot.id} thread={thread} />}
      wideReplies={wideReplies}
      renderActive={renderActive}
      boundedHistory
    />
  );
}
