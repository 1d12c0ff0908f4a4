// Conversation keys: "bot:<bot>:<thread>" for a bot's thread, "channel:<channel>" for a channel. The
// key labels every conversation event and read, and the streams of reply text within it.

export type ThreadKey = { bot: string; thread: string };

export const threadKey = (bot: string, thread: string) => `bot:${bot}:${thread}`;
export const channelKey = (channel: string) => `channel:${channel}`;

/** A bot thread when the first three parts are "bot" and two non-empty ids; otherwise a channel key. */
export function parseThreadKey(key: string): ThreadKey | null {
  const [kind, bot, thread] = key.split(":");
  return kind === "bot" && bot && thread ? { bot, thread } : null;
}

/** The channel id of a key that is not a bot thread: everything after the first ":". */
export function channelOf(key: string): string {
  const colon = key.indexOf(":");
  return colon < 0 ? "" : key.slice(colon + 1);
}

/** The key of one stream of reply text within a conversation. */
export const streamKey = (key: string, stream: number) => `${key}#${stream}`;
