// The open card of a bot member on the team map: the conversation with the bot in the thread this
// member remembers, else the bot's current thread.
import { useEffect, useRef, useState } from "react";
import { useBotThreadMemory } from "./bot-thread-memory";
import { useBotThreads } from "./BotChat";
import { useBotsStore } from "../page/bots-store";
import { conversationCopy } from "./conversation-copy";
import { threadKey } from "./conversation-key";
import { ConversationView } from "./ConversationView";
import { McpApprovalStrip } from "../details/McpApprovalCards";

const c = conversationCopy.chat;

type Props = { memberKey: string; botId: string; role: string; onScreen: boolean };

export function BotMemberBody({ memberKey, botId, role, onScreen }: Props) {
  const bot = useBotsStore((s) => s.bots?.find((b) => b.id === botId) ?? null);
  const listed = useBotsStore((s) => s.bots !== null);
  // Away from the bots page the bot list may not be read yet.
  useEffect(() => {
    if (!listed) useBotsStore.getState().load().catch(() => {});
  }, [listed]);
  const current = useBotThreads(botId);
  const threads = useBotsStore((s) => s.threadsByBot[botId]);
  const remembered = useBotThreadMemory((s) => s.threads[memberKey]);
  const shown = remembered !== undefined && threads?.some((t) => t.id === remembered) ? remembered : current;
  useEffect(() => {
    if (shown !== null && shown !== remembered) useBotThreadMemory.getState().remember(memberKey, shown);
  }, [shown, remembered, memberKey]);
  const box = useRef<HTMLDivElement>(null);
  const [holdsFocus, setHoldsFocus] = useState(false);
  const name = bot?.name ?? role;
  const look = bot ? { id: bot.id, name: bot.name, color: bot.color } : null;
  return (
    <div
      ref={box}
      // A size container, so that the approval strip's height can follow the card's.
      className="flex h-full min-h-0 flex-col [container-type:size]"
      onFocus={() => setHoldsFocus(true)}
      onBlur={(event) => {
        if (!box.current?.contains(event.relatedTarget as Node | null)) setHoldsFocus(false);
      }}
    >
      <h3 className="sr-only">{c.label(name)}</h3>
      {bot !== null && look !== null && shown !== null && (
        <ConversationView
          key={shown}
          thread={threadKey(bot.id, shown)}
          label={c.label(bot.name)}
          placeholder={c.placeholder(bot.name)}
          empty={c.empty(bot.name)}
          loadFailed={c.loadFailed}
          botOf={() => look}
          wideReplies
          boundedHistory
          renderActive={onScreen || holdsFocus}
          approvals={
            onScreen || holdsFocus ? (
              <McpApprovalStrip bot={bot.id} thread={shown} />
            ) : undefined
          }
        />
      )}
    </div>
  );
}
