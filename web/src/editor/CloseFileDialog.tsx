// Asks before closing a tab whose unsaved changes would be lost.
import * as Dialog from "@radix-ui/react-dialog";
import { uiCopy } from "../lib/ui-copy";
import { useDialogStore } from "../stores/dialog-store";
import { lastSegment, useEditorStore } from "./editor-store";

const copy = uiCopy.editor;

export default function CloseFileDialog() {
  const target = useDialogStore((s) => s.closeFileTarget);
  const ask = useDialogStore((s) => s.askCloseFile);
  if (!target) return null;
  const name = lastSegment(target.path);
  return (
    <Dialog.Root open onOpenChange={(open) => !open && ask(null)}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content role="alertdialog" className="fixed left-1/2 top-1/2 z-50 w-[min(420px,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-popover p-5 text-sm shadow-lg">
          <Dialog.Title className="text-base font-medium">{copy.closeTitle(name)}</Dialog.Title>
          <Dialog.Description className="mt-2 text-muted-foreground">{copy.closeBody}</Dialog.Description>
          <div className="mt-5 flex justify-end gap-2">
            <Dialog.Close asChild>
              <button type="button" className="rounded-md border border-input px-3 py-1.5 hover:bg-accent">{copy.keepEditing}</button>
            </Dialog.Close>
            <button
              type="button"
              className="rounded-md bg-destructive px-3 py-1.5 font-medium text-background hover:opacity-90"
              onClick={() => {
                useEditorStore.getState().close(target.worktreePath, target.path);
                ask(null);
              }}
            >
              {copy.closeWithoutSaving}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
