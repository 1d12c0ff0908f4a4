// A jump the activity panel asks of a conversation: the view showing that conversation clears the
// target and moves to the message.
import { create } from "zustand";

export type DecisionTarget = { thread: string; message: string };

export const useDecisionTargetStore = create<{ target: DecisionTarget | null; set(target: DecisionTarget | null): void }>((set) => ({
  target: null,
  set: (target) => set({ target }),
}));
