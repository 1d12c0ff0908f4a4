// The ChatGPT account in the settings: where the sign-in stands, and the one action that fits it
// (sign out while signed in, else start a sign-in in the browser).
import { useState } from "react";
import { toast } from "sonner";
import type { ChatGptStatus } from "../bindings/commands";
import { useChatGptAccountStore } from "../bots/catalog/chatgpt-account-store";
import { errorMessage } from "../ipc/error-message";
import { botsSettingsCopy as b } from "./bots-copy";
import { Group } from "./controls";
import { SETTINGS_TOASTER } from "./TerminalSection";

const buttonClass = "h-8 rounded-md border border-input px-3 text-ui hover:bg-accent disabled:opacity-50";

/** The status line of a sign-in status. */
export function chatGptStatusLine(status: ChatGptStatus): string {
  switch (status.phase) {
    case "signedIn":
      return status.email ? b.chatgptSignedInAs(status.email) : b.chatgptSignedIn;
    case "signingIn":
      return b.chatgptSigningIn;
    case "failed":
      return b.chatgptFailed;
    default:
      return b.chatgptSignedOut;
  }
}

export function ChatGptBlock({ status }: { status: ChatGptStatus }) {
  const [busy, setBusy] = useState(false);
  const run = async (action: () => Promise<void>, failed: string) => {
    setBusy(true);
    try {
      await action();
    } catch (failure) {
      toast.error(failed, { description: errorMessage(failure), toasterId: SETTINGS_TOASTER });
    } finally {
      setBusy(false);
    }
  };
  const store = useChatGptAccountStore.getState();
  return (
    <Group title={b.chatgptBlock}>
      <div className="py-3">
        <p className="text-meta text-muted-foreground">{b.chatgptBlockLine}</p>
        <p className="mt-2 text-ui" role="status">{chatGptStatusLine(status)}</p>
        {status.detail && <p className="mt-1 text-meta text-muted-foreground">{status.detail}</p>}
        <div className="mt-2">
          {status.phase === "signedIn" ? (
            <button type="button" className={buttonClass} disabled={busy} onClick={() => void run(() => store.signOut(), b.chatgptSignOutFailed)}>
              {b.chatgptSignOut}
            </button>
          ) : (
            <button type="button" className={buttonClass} disabled={busy || status.phase === "signingIn"}
              onClick={() => void run(() => store.signIn(), b.chatgptSignInFailed)}>
              {b.chatgptContinue}
            </button>
          )}
        </div>
      </div>
    </Group>
  );
}
