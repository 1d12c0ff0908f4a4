// The conversation of a channel: several bots answer in turn; names and avatars come from the
// loaded bots by each message's speaker.
import { useCallback } from "react";
import { useBotsStore } from "../page/bots-store";
import { conversationCopy } from "./conversation-copy";
import { channelKey } from "./conversation-key";
import type { ChannelSummary } from "./conversation-types";
import { ConversationView } from "./ConversationView";

const c = conversationCopy.channel;

export function ChannelChat({ channel }: { channel: ChannelSummary }) {
  const bots = useBotsStore((s) => s.bots);
  const botOf = useCallback(
    (id: string | null) => {
      const bot = id === null ? undefined : bots?.find((b) => b.id === id);
      return bot ? { id: bot.id, name: bot.name, color: bot.color } : null;
    },
    [bots],
  );
  const key = channelKey(channel.id);
  return (
    <ConversationView
      key={key}
      thread={key}
      label={c.label(channel.name)}
      placeholder={c.placeholder(channel.name)}
      empty={c.empty(channel.name)}
      loadFailed={c.loadFailed}
      botOf={botOf}
      boundedHistory
    />
  );
}
