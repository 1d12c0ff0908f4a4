// Closing the main window while terminals run in the background: keep them, end them, or stay.
import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { useState } from "react";
import { currentWindow } from "../ipc/bridge";
import { errorMessage } from "../ipc/error-message";
import { commands, unwrapResult } from "../ipc/ipc-result";
import { uiCopy } from "../lib/ui-copy";
import { useDialogStore } from "../stores/dialog-store";

const t = uiCopy.quit;

export function QuitDialog() {
  const sessions = useDialogStore((s) => s.quitSessions);
  const ask = useDialogStore((s) => s.askQuit);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  // On success the window goes; on failure it stays, with the dialog, so the user can try again.
  const quit = async (keepSessions: boolean) => {
    setBusy(true);
    setError(null);
    try {
      await unwrapResult(commands.prepareQuit(keepSessions));
    } catch (e) {
      setError(errorMessage(e));
      setBusy(false);
      return;
    }
    await currentWindow.destroy().catch(() => {});
    setBusy(false);
  };

  return (
    <AlertDialog.Root
      open={sessions !== null}
      onOpenChange={(open) => {
        if (open) return;
        setError(null);
        ask(null);
      }}
    >
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content className="fixed top-1/2 left-1/2 z-50 w-[min(28rem,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-(--radius) border bg-popover p-5 text-sm text-popover-foreground">
          <AlertDialog.Title className="text-base font-medium">{t.title}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-muted-foreground">{t.body(sessions ?? 0)}</AlertDialog.Description>
          {error && (
            <p role="alert" className="mt-2 text-destructive" data-selectable>
              {error}
            </p>
          )}
          <div className="mt-5 flex justify-end gap-2">
            <AlertDialog.Cancel disabled={busy} className="rounded-md px-3 py-1.5 hover:bg-accent">
              {t.cancel}
            </AlertDialog.Cancel>
            <button type="button" disabled={busy} onClick={() => void quit(false)} className="rounded-md border border-input px-3 py-1.5 hover:bg-accent disabled:opacity-50">
              {t.end}
            </button>
            <button type="button" disabled={busy} onClick={() => void quit(true)} className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground hover:opacity-90 disabled:opacity-50">
              {t.keep}
            </button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
