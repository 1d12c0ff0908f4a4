// The bots the bots page lists and which one is selected, shared by the navigation panel, the
// page, the creation wizard and the details.
import { create } from "zustand";
import { useConversationStore } from "../conversation/bot-conversation-store";
import { botsApi, type BotDetail, type BotSetup, type BotSummary, type NewBot } from "../shared/bots-api";
import { useBotPreviewStore } from "./bot-preview-store";
import { conversationApi } from "../conversation/conversation-api";
import { channelKey, threadKey } from "../conversation/conversation-key";
import type { ChannelSummary, ThreadSummary } from "../conversation/conversation-types";

const LAST_THREAD_KEY = "vesk.bots.lastThreadByBot";

/** The stored thread of each bot; entries whose value is not a non-empty text are skipped. */
function readLastThreads(): Record<string, string> {
  try {
    const stored: unknown = JSON.parse(globalThis.localStorage?.getItem(LAST_THREAD_KEY) ?? "{}");
    if (typeof stored !== "object" || stored === null || Array.isArray(stored)) return {};
    return Object.fromEntries(Object.entries(stored).filter((entry): entry is [string, string] => typeof entry[1] === "string" && entry[1] !== ""));
  } catch {
    return {};
  }
}

function writeLastThreads(map: Record<string, string>): void {
  try {
    globalThis.localStorage?.setItem(LAST_THREAD_KEY, JSON.stringify(map));
  } catch {
    // Storage disabled or full: the choice is simply not kept.
  }
}

/** The thread a bot shows: its selected thread while listed, else its first thread, else none. */
export function currentThread(threads: readonly ThreadSummary[] | undefined, selected: string | undefined): string | null {
  if (!threads || threads.length === 0) return null;
  return threads.some((t) => t.id === selected) ? (selected as string) : threads[0].id;
}

type BotsState = {
  /** The bots as the back end lists them; null before the first load. */
  bots: BotSummary[] | null;
  selectedId: string | null;
  channels: ChannelSummary[] | null;
  selectedChannelId: string | null;
  threadsByBot: Record<string, ThreadSummary[]>;
  selectedThreadByBot: Record<string, string>;
  /** Lists the bots; the selection survives only while its bot still exists. */
  load(): Promise<void>;
  select(id: string | null): void;
  /** Creates the bot, reloads the list and selects it. */
  create(bot: NewBot): Promise<BotSummary>;
  updateSetup(id: string, setup: BotSetup): Promise<BotDetail>;
  updateInstructions(id: string, text: string): Promise<BotDetail>;
  /** Deletes the bot, forgets its conversations and thread choice, and reloads the list. */
  remove(id: string): Promise<void>;
  loadChannels(): Promise<void>;
  selectChannel(id: string | null): void;
  createChannel(name: string, members: string[]): Promise<ChannelSummary>;
  updateMembers(id: string, members: string[]): Promise<void>;
  removeChannel(id: string): Promise<void>;
  loadThreads(bot: string): Promise<void>;
  createThread(bot: string): Promise<ThreadSummary>;
  selectThread(bot: string, thread: string): void;
  renameThread(bot: string, thread: string, title: string): Promise<void>;
  deleteThread(bot: string, thread: string): Promise<void>;
};

export const useBotsStore = create<BotsState>((set, get) => ({
  bots: null,
  selectedId: null,
  channels: null,
  selectedChannelId: null,
  threadsByBot: {},
  selectedThreadByBot: readLastThreads(),
  async load() {
    const bots = await botsApi.list();
    const { selectedId } = get();
    set({ bots, selectedId: selectedId !== null && bots.some((bot) => bot.id === selectedId) ? selectedId : null });
  },
  select(selectedId) {
    set(selectedId === null ? { selectedId } : { selectedId, selectedChannelId: null });
  },
  async create(bot) {
    const created = await botsApi.create(bot);
    await get().load().catch(() => {});
    get().select(created.id);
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
    useConversationStore.getState().forgetBot(id);
    useBotPreviewStore.getState().invalidate(id);
    const threadsByBot = { ...get().threadsByBot };
    const selectedThreadByBot = { ...get().selectedThreadByBot };
    delete threadsByBot[id];
    delete selectedThreadByBot[id];
    set({ threadsByBot, selectedThreadByBot });
    writeLastThreads(selectedThreadByBot);
    await get().load();
  },
  async loadChannels() {
    const channels = await conversationApi.channels();
    const { selectedChannelId } = get();
    set({ channels, selectedChannelId: selectedChannelId !== null && channels.some((c) => c.id === selectedChannelId) ? selectedChannelId : null });
  },
  selectChannel(selectedChannelId) {
    set(selectedChannelId === null ? { selectedChannelId } : { selectedChannelId, selectedId: null });
  },
  async createChannel(name, members) {
    const created = await conversationApi.createChannel(name, members);
    await get().loadChannels().catch(() => {});
    get().selectChannel(created.id);
    return created;
  },
  async updateMembers(id, members) {
    await conversationApi.updateMembers(id, members);
    await get().loadChannels();
  },
  async removeChannel(id) {
    await conversationApi.deleteChannel(id);
    useConversationStore.getState().forget(channelKey(id));
    await get().loadChannels();
  },
  async loadThreads(bot) {
    const threads = await conversationApi.threads(bot);
    const listed = new Set(threads.map((t) => t.id));
    const vanished = (get().threadsByBot[bot] ?? []).filter((t) => !listed.has(t.id));
    if (vanished.length > 0) {
      for (const t of vanished) useConversationStore.getState().forget(threadKey(bot, t.id));
      useBotPreviewStore.getState().invalidate(bot);
    }
    set((s) => ({ threadsByBot: { ...s.threadsByBot, [bot]: threads } }));
  },
  async createThread(bot) {
    const created = await conversationApi.createThread(bot);
    await get().loadThreads(bot).catch(() => {});
    get().selectThread(bot, created.id);
    return created;
  },
  selectThread(bot, thread) {
    const selectedThreadByBot = { ...get().selectedThreadByBot, [bot]: thread };
    set({ selectedThreadByBot });
    writeLastThreads(selectedThreadByBot);
  },
  async renameThread(bot, thread, title) {
    await conversationApi.renameThread(bot, thread, title);
    await get().loadThreads(bot);
  },
  async deleteThread(bot, thread) {
    try {
      await conversationApi.deleteThread(bot, thread);
      useConversationStore.getState().forget(threadKey(bot, thread));
      await get().loadThreads(bot);
    } finally {
      useBotPreviewStore.getState().invalidate(bot);
    }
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
