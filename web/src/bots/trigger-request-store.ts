// A request from a connection's details to add a trigger on that connection: the bots page opens
// the bot's Configuration on the trigger editor with the connection chosen, then clears it.
import { create } from "zustand";

export type AddTriggerRequest = { bot: string; sourceId: string };

type TriggerRequestState = {
  request: AddTriggerRequest | null;
  addTrigger(bot: string, sourceId: string): void;
  clear(): void;
};

export const useTriggerRequestStore = create<TriggerRequestState>((set) => ({
  request: null,
  addTrigger: (bot, sourceId) => set({ request: { bot, sourceId } }),
  clear: () => set({ request: null }),
}));
