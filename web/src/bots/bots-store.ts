// The bots the bots page lists and which one is selected, shared by the navigation panel, the
// page, the creation wizard and the details.
import { create } from "zustand";
import { botsApi, type BotDetail, type BotSetup, type BotSummary, type NewBot } from "./bots-api";

type BotsState = {
  /** The bots as the back end lists them; null before the first load. */
  bots: BotSummary[] | null;
  selectedId: string | null;
  /** Lists the bots; the selection survives only while its bot still exists. */
  load(): Promise<void>;
  select(id: string | null): void;
  /** Creates the bot, reloads the list and selects it. */
  create(bot: NewBot): Promise<BotSummary>;
  updateSetup(id: string, setup: BotSetup): Promise<BotDetail>;
  updateInstructions(id: string, text: string): Promise<BotDetail>;
  /** Deletes the bot and reloads the list. */
  remove(id: string): Promise<void>;
};

export const useBotsStore = create<BotsState>((set, get) => ({
  bots: null,
  selectedId: null,
  async load() {
    const bots = await botsApi.list();
    const { selectedId } = get();
    set({ bots, selectedId: selectedId !== null && bots.some((bot) => bot.id === selectedId) ? selectedId : null });
  },
  select(selectedId) {
    set({ selectedId });
  },
  async create(bot) {
    const created = await botsApi.create(bot);
    await get().load().catch(() => {});
    set({ selectedId: created.id });
    return created;
  },
  async updateSetup(id, setup) {
    const detail = await botsApi.updateSetup(id, setup);
    await get().load().catch(() => {});
    return detail;
  },
  updateInstructions(id, text) {
    return botsApi.updateInstructions(id, text);
  },
  async remove(id) {
    await botsApi.remove(id);
    await get().load();
  },
}));

/** The list order: by team label (unlabelled first), then by name. */
export function sortedBots(bots: readonly BotSummary[]): BotSummary[] {
  return [...bots].sort((a, b) => (a.team ?? "").localeCompare(b.team ?? "") || a.name.localeCompare(b.name));
}

/** The bots a worktree's team can still take: those without a member there, by name. */
export function addableBots(bots: readonly BotSummary[], members: readonly { worktree: string; botId: string | null }[], worktree: string | null): BotSummary[] {
  const taken = new Set(members.filter((m) => m.worktree === worktree && m.botId !== null).map((m) => m.botId));
  return bots.filter((bot) => !taken.has(bot.id)).sort((a, b) => a.name.localeCompare(b.name));
}
