// A jump the activity panel asks of the bots page: focus the card of one held tool call. The page
// takes the request at once, or once its overlay panel has closed.
import { create } from "zustand";

export const useToolApprovalJumpStore = create<{ target: string | null; request(id: string | null): void }>((set) => ({
  target: null,
  request: (target) => set({ target }),
}));
