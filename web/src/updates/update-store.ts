// The last update status of the program and the four update commands.
import { create } from "zustand";
import { commands, unwrapResult } from "../ipc/ipc-result";
import type { UpdateStatus } from "../ipc/types";

type UpdateState = {
  status: UpdateStatus | null;
  /** Reads the status; a failure is thrown to the caller. */
  load(): Promise<void>;
  apply(status: UpdateStatus): void;
  check(): Promise<void>;
  install(): Promise<void>;
  /** Asks the program to restart into the installed update; nothing is stored. */
  restart(): Promise<void>;
};

export const useUpdateStore = create<UpdateState>((set) => ({
  status: null,
  async load() {
    set({ status: await unwrapResult(commands.getUpdateStatus()) });
  },
  apply(status) {
    set({ status });
  },
  async check() {
    set({ status: await unwrapResult(commands.checkForUpdates()) });
  },
  async install() {
    set({ status: await unwrapResult(commands.installUpdate()) });
  },
  async restart() {
    await commands.restartToUpdate();
  },
}));

/** The version an available update offers, or null. */
export function availableVersion(status: UpdateStatus | null): string | null {
  return status?.phase.kind === "available" ? status.phase.version : null;
}
