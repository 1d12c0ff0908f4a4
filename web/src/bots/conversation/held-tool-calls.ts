// The MCP tool calls held for the person's answer in one bot thread: read when watched and again
// on every `mcp-approvals-changed` event that names the thread. The cards, the activity panel and
// the page's needs badge each watch the thread they show.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ConversationRef, McpApprovalsChanged, PendingView } from "../../bindings/commands";
import { appEvents } from "../../ipc/events";
import { quietly } from "../activity/ActivityWorkStore";
import { botsApi } from "../shared/bots-api";

/** Whether the event names this bot's conversation (kind and id). */
export function namesConversation(event: McpApprovalsChanged, bot: string, conversation: ConversationRef): boolean {
  return event.bot === bot && event.conversation.kind === conversation.kind && event.conversation.id === conversation.id;
}

/** The held calls of the thread (none without a bot and thread); a later read supersedes an earlier one. */
export function useHeldToolCalls(bot: string | null, thread: string | null) {
  const [pending, setPending] = useState<PendingView[]>([]);
  const latest = useRef(0);

  const read = useCallback(() => {
    const ticket = ++latest.current;
    if (bot === null || thread === null) {
      setPending([]);
      return;
    }
    botsApi.mcpPending(bot, { kind: "thread", id: thread }).then(
      (list) => ticket === latest.current && setPending(list),
      () => {},
    );
  }, [bot, thread]);

  useEffect(() => {
    read();
    if (bot === null || thread === null) return;
    const subscription = quietly(
      appEvents.mcpApprovalsChanged.listen(({ payload }) => {
        if (namesConversation(payload, bot, { kind: "thread", id: thread })) read();
      }),
    );
    return () => {
      latest.current++;
      void subscription.then((unlisten) => unlisten());
    };
  }, [bot, thread, read]);

  return { pending, setPending, read };
}
