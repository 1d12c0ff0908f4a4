// Asks before closing a terminal whose program would be stopped.
import * as AlertDialog from "@radix-ui/react-alert-dialog";
import { useDialogStore } from "../stores/dialog-store";
import { useTerminalStore } from "../stores/terminal-store";
import { terminalCopy } from "./terminal-copy";

const t = terminalCopy.close;

export function CloseTerminalDialog() {
  const id = useDialogStore((s) => s.closeTerminalId);
  const ask = useDialogStore((s) => s.askCloseTerminal);
  return (
    <AlertDialog.Root open={id !== null} onOpenChange={(open) => !open && ask(null)}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <AlertDialog.Content className="fixed top-1/2 left-1/2 z-50 w-[min(26rem,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-(--radius) border bg-popover p-5 text-sm text-popover-foreground">
          <AlertDialog.Title className="text-base font-medium">{t.title}</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-muted-foreground">{t.body}</AlertDialog.Description>
          <div className="mt-5 flex justify-end gap-2">
            <AlertDialog.Cancel className="rounded-md border border-input px-3 py-1.5 hover:bg-accent">{t.keep}</AlertDialog.Cancel>
            <AlertDialog.Action
              className="rounded-md bg-destructive px-3 py-1.5 text-primary-foreground hover:opacity-90"
              onClick={() => {
                if (id !== null) void useTerminalStore.getState().close(id);
                ask(null);
              }}
            >
              {t.confirm}
            </AlertDialog.Action>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
