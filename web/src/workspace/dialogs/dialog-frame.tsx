// The frames every workspace dialog is drawn in: a form dialog and an alert dialog, with the
// buttons and fields they share.
import * as AlertDialog from "@radix-ui/react-alert-dialog";
import * as Dialog from "@radix-ui/react-dialog";
import type { ReactNode } from "react";

const overlayClass = "fixed inset-0 z-50 bg-black/50";
const frameClass =
  "fixed top-1/2 left-1/2 z-50 flex max-h-[85vh] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-y-auto rounded-lg border bg-popover p-5 text-popover-foreground shadow-xl outline-none";
const contentClass = `${frameClass} w-[min(28rem,calc(100vw-2rem))]`;
const wideContentClass = `${frameClass} w-[min(40rem,calc(100vw-2rem))]`;

export const buttonClass = "h-8 rounded-md border border-input px-3 text-ui hover:bg-accent disabled:pointer-events-none disabled:opacity-50";
export const primaryButtonClass = "h-8 rounded-md bg-primary px-3 text-ui text-primary-foreground hover:opacity-90 disabled:pointer-events-none disabled:opacity-50";
export const destructiveButtonClass = "h-8 rounded-md bg-destructive px-3 text-ui text-background hover:opacity-90 disabled:pointer-events-none disabled:opacity-50";
export const inputClass =
  "h-8 w-full rounded-md border border-input bg-transparent px-2 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring aria-invalid:border-destructive disabled:opacity-50";

type FormDialogProps = {
  title: ReactNode;
  description: ReactNode;
  /** Called when the user dismisses the dialog; absent while it cannot be dismissed. */
  onClose?: () => void;
  /** Room for lists side by side. */
  wide?: boolean;
  /** Where the keyboard goes when the dialog closes, however it closes; null leaves it to the dialog. */
  returnFocus?: () => HTMLElement | null;
  children: ReactNode;
};

/** A modal dialog; Escape and a click outside close it unless `onClose` is absent. */
export function FormDialog({ title, description, onClose, wide = false, returnFocus, children }: FormDialogProps) {
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose?.()}>
      <Dialog.Portal>
        <Dialog.Overlay className={overlayClass} />
        <Dialog.Content className={wide ? wideContentClass : contentClass} onCloseAutoFocus={(event) => {
          const target = returnFocus?.();
          if (!target?.isConnected) return;
          event.preventDefault();
          target.focus();
        }}>
          <div className="flex flex-col gap-1">
            <Dialog.Title className="text-base font-medium">{title}</Dialog.Title>
            <Dialog.Description className="text-ui text-muted-foreground">{description}</Dialog.Description>
          </div>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

type AlertProps = {
  title: ReactNode;
  body: ReactNode;
  onClose?: () => void;
  children: ReactNode;
};

/** A confirmation; its buttons are the children. */
export function ConfirmDialog({ title, body, onClose, children }: AlertProps) {
  return (
    <AlertDialog.Root open onOpenChange={(open) => !open && onClose?.()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className={overlayClass} />
        <AlertDialog.Content className={contentClass} onEscapeKeyDown={(event) => !onClose && event.preventDefault()}>
          <div className="flex flex-col gap-1">
            <AlertDialog.Title className="text-base font-medium">{title}</AlertDialog.Title>
            <AlertDialog.Description className="text-ui text-muted-foreground">{body}</AlertDialog.Description>
          </div>
          <div className="flex justify-end gap-2">{children}</div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

export const AlertCancel = AlertDialog.Cancel;

export function Footer({ children }: { children: ReactNode }) {
  return <div className="flex justify-end gap-2">{children}</div>;
}

/** A labelled field with a hint that an error replaces. */
export function Field({ id, label, hint, error, children }: { id: string; label: string; hint?: ReactNode; error?: string | null; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="text-ui font-medium">{label}</label>
      {children}
      {error ? (
        <p id={`${id}-message`} role="alert" className="text-meta text-destructive">{error}</p>
      ) : (
        hint && <p id={`${id}-message`} className="text-meta text-muted-foreground">{hint}</p>
      )}
    </div>
  );
}
