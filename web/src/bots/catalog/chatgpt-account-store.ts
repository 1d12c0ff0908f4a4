// The ChatGPT account as the whole window sees it: the sign-in status, read once at start and
// replaced by every chat-gpt-auth-changed event. A sign-in answers at once with the started
// attempt's status; its outcome arrives by event.
import { create } from "zustand";
import type { ChatGptStatus } from "../../bindings/commands";
import { commands, unwrapResult } from "../../ipc/ipc-result";

type ChatGptAccountState = {
  status: ChatGptStatus | null;
  load(): Promise<void>;
  apply(status: ChatGptStatus): void;
  signIn(): Promise<void>;
  signOut(): Promise<void>;
};

export const useChatGptAccountStore = create<ChatGptAccountState>((set) => ({
  status: null,
  async load() {
    set({ status: await commands.botsChatgptStatus() });
  },
  apply(status) {
    set({ status });
  },
  async signIn() {
    set({ status: await commands.botsChatgptSignIn() });
  },
  async signOut() {
    set({ status: await unwrapResult(commands.botsChatgptSignOut()) });
  },
}));
