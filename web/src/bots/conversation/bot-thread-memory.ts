// Which thread each bot member's card on the team map shows, across reloads: member key -> thread
// id, the newest last, at most 128 entries.
import { create } from "zustand";

const KEY = "vesk.team.botThreads";
const LIMIT = 128;

function readStored(): Record<string, string> {
  try {
    const stored: unknown = JSON.parse(globalThis.localStorage?.getItem(KEY) ?? "{}");
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return {};
    return Object.fromEntries(Object.entries(stored).slice(-LIMIT).filter((entry): entry is [string, string] => typeof entry[1] === "string"));
  } catch {
    return {};
  }
}

type Memory = { threads: Record<string, string>; remember(member: string, thread: string): void };

export const useBotThreadMemory = create<Memory>((set, get) => ({
  threads: readStored(),
  remember(member, thread) {
    if (get().threads[member] === thread) return;
    const entries = Object.entries(get().threads).filter(([key]) => key !== member);
    entries.push([member, thread]);
    const threads = Object.fromEntries(entries.slice(-LIMIT));
    set({ threads });
    try {
      globalThis.localStorage?.setItem(KEY, JSON.stringify(threads));
    } catch {
      // Storage disabled or full: the choice is simply not kept.
    }
  },
}));

/** The thread of bot `bot` that a work origin "bot:<bot>:<thread>" names; channel threads name none. */
export function threadOfOrigin(origin: string | null | undefined, bot: string): string | null {
  const parts = (origin ?? "").split(":");
  if (parts.length !== 3 || parts[0] !== "bot" || parts[1] !== bot || parts[2] === "" || parts[2].startsWith("ch-")) return null;
  return parts[2];
}
