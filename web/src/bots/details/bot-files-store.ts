// The drafts of the bots' documents, for the life of the window: (bot, document) → the document
// the edit started from and the edited text. A draft whose text is its base's text is dropped.
// Also, per bot, the document last opened, so the Files tab reopens it.
import { create } from "zustand";
import type { BotHomeDocument, BotHomeFile } from "../../bindings/commands";

export type BotFileDraft = { base: BotHomeDocument; text: string };

/** `instructions`, `memory`, `topic:<name>` or `report:<name>:<version>`. */
export function draftKey(file: BotHomeFile): string {
  switch (file.kind) {
    case "topic":
      return `topic:${file.name}`;
    case "report":
      return `report:${file.name}:${file.version}`;
    default:
      return file.kind;
  }
}

/** Where a bot's draft of the document is kept. */
export const draftSlot = (botId: string, file: BotHomeFile) => `${botId}\u0000${draftKey(file)}`;


type BotFilesState = {
  drafts: Record<string, BotFileDraft>;
  lastOpened: Record<string, BotHomeFile | null>;
  draft(botId: string, file: BotHomeFile): BotFileDraft | undefined;
  setDraft(botId: string, file: BotHomeFile, base: BotHomeDocument, text: string): void;
  dropDraft(botId: string, file: BotHomeFile): void;
  setLastOpened(botId: string, file: BotHomeFile | null): void;
};

export const useBotFilesStore = create<BotFilesState>((set, get) => ({
  drafts: {},
  lastOpened: {},
  draft: (botId, file) => get().drafts[draftSlot(botId, file)],
  setDraft: (botId, file, base, text) =>
    set((state) => {
      const drafts = { ...state.drafts };
      if (text === base.text) delete drafts[draftSlot(botId, file)];
      else drafts[draftSlot(botId, file)] = { base, text };
      return { drafts };
    }),
  dropDraft: (botId, file) =>
    set((state) => {
      const drafts = { ...state.drafts };
      delete drafts[draftSlot(botId, file)];
      return { drafts };
    }),
  setLastOpened: (botId, file) => set((state) => ({ lastOpened: { ...state.lastOpened, [botId]: file } })),
}));
