// The last plan-limit readings the program answered.
import { create } from "zustand";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { PlanUsage } from "../ipc/types";

type PlanLimitsState = {
  entries: PlanUsage[] | null;
  /** Reads the limits; a failure is thrown and the entries stay as they were. */
  refresh(force: boolean): Promise<void>;
};

export const usePlanLimitsStore = create<PlanLimitsState>((set) => ({
  entries: null,
  async refresh(force) {
    set({ entries: await unwrapResult(commands.getPlanUsage(force)) });
  },
}));
