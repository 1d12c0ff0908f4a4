// Asks before discarding changes: tracked files go back, untracked files are deleted.
import * as Dialog from "@radix-ui/react-dialog";
import { useDialogStore } from "../stores/dialog-store";
import { changesCopy } from "./changes-copy";
import { discardPaths } from "./file-actions";

const copy = changesCopy.discardDialog;

export default function DiscardDialog() {
  const target = useDialogStore((s) => s.discardTarget);
  const askDiscard = useDialogStore((s) => s.askDiscard);
  if (!target) return null;
  const close = () => askDiscard(null);
  const discard = () => {
    close();
    void discardPaths(target.worktreePath, target.paths);
  };
  return (
    <Dialog.Root open onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          role="alertdialog"
          className="fixed top-1/2 left-1/2 z-50 flex w-[min(26rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 rounded-lg border bg-popover p-5 text-popover-foreground shadow-lg"
        >
          <Dialog.Title className="text-base font-medium">{copy.title(target.paths.length)}</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">{copy.body}</Dialog.Description>
          <div className="mt-1 flex justify-end gap-2">
            <Dialog.Close className="rounded-md border border-input px-3 py-1.5 text-sm hover:bg-accent">{copy.cancel}</Dialog.Close>
            <button type="button" onClick={discard} className="rounded-md bg-destructive px-3 py-1.5 text-sm font-medium text-background hover:bg-destructive/90">
              {copy.confirm}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
