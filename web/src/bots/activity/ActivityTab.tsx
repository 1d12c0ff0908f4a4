// The Activity tab of a bot's work panel, on the bot and the thread the page shows.
import { BotActivityPanel } from "./ActivityPanel";
import { currentThread, useBotsStore } from "../page/bots-store";

export function ActivityTab({ botId }: { botId: string }) {
  const bot = useBotsStore((s) => s.bots?.find((b) => b.id === botId) ?? null);
  const thread = useBotsStore((s) => currentThread(s.threadsByBot[botId], s.selectedThreadByBot[botId]));
  if (bot === null) return null;
  return <BotActivityPanel bot={bot} thread={thread} />;
}
