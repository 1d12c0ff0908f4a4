// Where each conversation view was left: the first visible message and its offset from the top.
// At most 64 entries; a key written again becomes the newest. Forgetting a conversation drops it.
import { onForget } from "./bot-conversation-store";

export type ScrollAnchor = { message: string; offset: number };
const LIMIT = 64;
const anchors = new Map<string, ScrollAnchor>();

export const readAnchor = (key: string) => anchors.get(key) ?? null;

export function writeAnchor(key: string, anchor: ScrollAnchor | null): void {
  anchors.delete(key);
  if (anchor === null) return;
  anchors.set(key, anchor);
  while (anchors.size > LIMIT) anchors.delete(anchors.keys().next().value as string);
}

onForget((key) => anchors.delete(key));
