// A request from a connection's details to add a trigger on that connection: the bots page opens
// the bot's Configuration on the trigger editor with the connection chosen, then clears it. Also
// the count of trigger changes, which the connection details follow.
import { create } from "zustand";

export type AddTriggerRequest = { bot: string; sourceId: string };

type TriggerRequestState = {
  request: AddTriggerRequest | null;
  /** Counts the changes made to any bot's triggers, so that views of them read them again. */
  revision: number;
  addTrigger(bot: string, sourceId: string): void;
  clear(): void;
  changed(): void;
};

export const useTriggerRequestStore = create<TriggerRequestState>((set) => ({
  request: null,
  revision: 0,
  addTrigger: (bot, sourceId) => set({ request: { bot, sourceId } }),
  clear: () => set({ request: null }),
  changed: () => set((s) => ({ revision: s.revision + 1 })),
}));
