// How much of each streamed reply has been revealed, so that a remounted row continues where it
// stopped. Keyed by stream key; at most 32 entries, the least recently written dropped first.

const LIMIT = 32;
const revealed = new Map<string, string>();

export function readRevealed(stream: string): string {
  return revealed.get(stream) ?? "";
}

export function writeRevealed(stream: string, text: string): void {
  revealed.delete(stream);
  revealed.set(stream, text);
  while (revealed.size > LIMIT) revealed.delete(revealed.keys().next().value as string);
}

export function releaseStream(stream: string): void {
  revealed.delete(stream);
}

/** Drops every stream of one conversation. */
export function releaseConversationStreams(key: string): void {
  for (const stream of [...revealed.keys()]) if (stream.startsWith(`${key}#`)) revealed.delete(stream);
}
