// The saved one-line previews of the bots' latest messages. A read for the same set of bots is
// shared while in flight and not repeated within a minute; only the latest request's answer counts.
import { create } from "zustand";
import { conversationApi } from "../conversation/conversation-api";
import type { BotMessagePreview } from "../conversation/conversation-types";

const FRESH_MS = 60_000;
let cache: { key: string; at: number } | null = null;
let inFlight: { key: string; promise: Promise<void> } | null = null;
let latest = 0;

type PreviewState = {
  previews: BotMessagePreview[] | null;
  revision: number;
  /** `key` is the sorted bot ids as JSON text. */
  load(key: string): Promise<void>;
  invalidate(bot: string): void;
};

export const useBotPreviewStore = create<PreviewState>((set) => ({
  previews: null,
  revision: 0,
  load(key) {
    if (inFlight?.key === key) return inFlight.promise;
    if (cache?.key === key && Date.now() - cache.at < FRESH_MS) return Promise.resolve();
    const request = ++latest;
    const promise = conversationApi.previews().then(
      (previews) => {
        if (request !== latest) return;
        cache = { key, at: Date.now() };
        set({ previews });
      },
    );
    const entry = { key, promise };
    inFlight = entry;
    const clear = () => {
      if (inFlight === entry) inFlight = null;
    };
    promise.then(clear, clear);
    return promise;
  },
  invalidate(bot) {
    cache = null;
    inFlight = null;
    latest++;
    set((s) => ({ previews: s.previews?.filter((p) => p.bot !== bot) ?? null, revision: s.revision + 1 }));
  },
}));
