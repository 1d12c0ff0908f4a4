// The dialog frames of the bots screens: a dialog, a confirmation and a details row. Each can hand
// the focus back to a chosen element when it closes.
import * as AlertDialog from "@radix-ui/react-alert-dialog";
import * as Dialog from "@radix-ui/react-dialog";
import { ChevronRight } from "lucide-react";
import { useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type ReactNode } from "react";
import { escapeForField } from "../../lib/field-escape";
import { inTabOrder } from "../../lib/tab-order";

const overlayClass = "fixed inset-0 z-50 bg-black/50";
const frameClass =
  "fixed top-1/2 left-1/2 z-50 flex max-h-[min(85vh,48rem)] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-y-auto rounded-lg border bg-popover p-5 text-popover-foreground shadow-xl outline-none";

type Focus = (() => HTMLElement | null | undefined) | undefined;

/** Escape in a field whose suggestion list is open closes only the list. */
function insideOpenList(event: KeyboardEvent): boolean {
  return event.target instanceof Element && event.target.closest("[data-suggestions-open]") !== null;
}

function closeFocus(returnFocus: Focus) {
  return (event: Event) => {
    const target = returnFocus?.();
    if (!target) return;
    event.preventDefault();
    target.focus();
  };
}

/** A view that focuses its heading (outside the tab order) after the dialog's last control: Tab
 * would leave the dialog and the focus trap would put it back on the heading, so the keyboard
 * wraps to the first control instead (and Shift+Tab, before the first, to the last). */
function wrapFromOutsideTabOrder(event: ReactKeyboardEvent<HTMLDivElement>) {
  if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
  const from = document.activeElement;
  if (!(from instanceof HTMLElement) || from === event.currentTarget || from.tabIndex >= 0 || !event.currentTarget.contains(from)) return;
  const controls = [...event.currentTarget.querySelectorAll<HTMLElement>("*")].filter(inTabOrder);
  const after = controls.filter((control) => from.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING);
  const target = event.shiftKey ? (after.length === controls.length ? controls.at(-1) : undefined) : after.length === 0 ? controls[0] : undefined;
  if (!target) return;
  event.preventDefault();
  target.focus();
}

type BotDialogProps = {
  title: ReactNode;
  description: ReactNode;
  /** The description is for assistive technology only. */
  hiddenDescription?: boolean;
  /** Absent while the dialog cannot be dismissed. */
  onClose?: () => void;
  returnFocus?: Focus;
  /** Given, Escape calls it instead of closing the dialog (a view inside goes back a step). */
  onEscape?: () => void;
  /** Drawn before the title, as its mark. */
  mark?: ReactNode;
  /** The title takes the focus when the dialog opens, instead of its first control. */
  focusTitle?: boolean;
  width?: string;
  children: ReactNode;
};

/** Whether `scroller` holds more content below what it shows: measured again whenever it is scrolled
 * or it or one of its children changes size. */
export function useMoreBelow(scroller: HTMLElement | null): boolean {
  const [more, setMore] = useState(false);
  useLayoutEffect(() => {
    if (scroller === null) return;
    // Its bottom padding holds nothing, so content scrolled to within it counts as all shown.
    const check = () => {
      const padding = parseFloat(getComputedStyle(scroller).paddingBottom) || 0;
      setMore(scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - padding - 1);
    };
    check();
    scroller.addEventListener("scroll", check, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(check);
    resized?.observe(scroller);
    for (const child of Array.from(scroller.children)) resized?.observe(child);
    return () => {
      scroller.removeEventListener("scroll", check);
      resized?.disconnect();
    };
  }, [scroller]);
  return more;
}

/** A fade over the bottom of a scrolled area that holds more below what it shows. Its area keeps
 * a bottom scroll padding of at least the fade's height (2.5 rem), so that a control focused there
 * is scrolled out from under the fade. */
export function MoreBelow({ className }: { className: string }) {
  return <div aria-hidden data-more-below className={`pointer-events-none h-10 shrink-0 bg-linear-to-t from-popover to-transparent ${className}`} />;
}

export function BotDialog({ title, description, hiddenDescription, onClose, returnFocus, onEscape, mark, focusTitle = false, width = "w-[min(30rem,calc(100vw-2rem))]", children }: BotDialogProps) {
  const titleRef = useRef<HTMLHeadingElement>(null);
  const [frame, setFrame] = useState<HTMLDivElement | null>(null);
  const moreBelow = useMoreBelow(frame);
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose?.()}>
      <Dialog.Portal>
        <Dialog.Overlay className={overlayClass} />
        <Dialog.Content
          ref={setFrame}
          // The frame's padding and the fade's height: a control focused under the fade scrolls up.
          className={`${frameClass} scroll-pb-[3.75rem] ${width}`}
          onCloseAutoFocus={closeFocus(returnFocus)}
          onOpenAutoFocus={(event) => {
            if (!focusTitle) return;
            event.preventDefault();
            titleRef.current?.focus();
          }}
          onEscapeKeyDown={(event) => {
            if (!onClose || insideOpenList(event) || escapeForField(event)) event.preventDefault();
            else if (onEscape) {
              event.preventDefault();
              onEscape();
            }
          }}
          onInteractOutside={(event) => !onClose && event.preventDefault()}
          onKeyDown={wrapFromOutsideTabOrder}
        >
          <div className="flex flex-col gap-1">
            <Dialog.Title ref={titleRef} tabIndex={focusTitle ? -1 : undefined} className="flex items-center gap-2 text-base font-medium outline-none">
              {mark}
              {title}
            </Dialog.Title>
            <Dialog.Description className={hiddenDescription ? "sr-only" : "text-ui text-muted-foreground"}>{description}</Dialog.Description>
          </div>
          {children}
          {/* Pinned to the frame's bottom edge while the frame scrolls; it takes no room of its own. */}
          {moreBelow && <MoreBelow className="sticky bottom-0 -mt-14" />}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

type ConfirmProps = { title: ReactNode; body: ReactNode; onClose?: () => void; returnFocus?: Focus; children: ReactNode };

/** A confirmation; its buttons are the children. */
export function BotConfirm({ title, body, onClose, returnFocus, children }: ConfirmProps) {
  return (
    <AlertDialog.Root open onOpenChange={(open) => !open && onClose?.()}>
      <AlertDialog.Portal>
        <AlertDialog.Overlay className={overlayClass} />
        <AlertDialog.Content
          className={`${frameClass} w-[min(28rem,calc(100vw-2rem))]`}
          onCloseAutoFocus={closeFocus(returnFocus)}
          onEscapeKeyDown={(event) => !onClose && event.preventDefault()}
        >
          <AlertDialog.Title className="text-base font-medium">{title}</AlertDialog.Title>
          <AlertDialog.Description asChild>
            <div className="flex flex-col gap-2 text-ui text-muted-foreground">{body}</div>
          </AlertDialog.Description>
          <div className="flex justify-end gap-2">{children}</div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}

export const ConfirmCancel = AlertDialog.Cancel;

/** One row of the details list: a label, a summary at the right and a chevron. */
export function DetailRow({ label, summary, onOpen, buttonRef }: { label: string; summary: ReactNode; onOpen(): void; buttonRef?: React.Ref<HTMLButtonElement> }) {
  return (
    <button
      ref={buttonRef}
      type="button"
      onClick={onOpen}
      className="flex w-full items-center gap-2 border-b border-hairline px-1 py-2 text-left last:border-b-0 hover:bg-accent"
    >
      <span className="font-medium">{label}</span>
      <span className="ml-auto min-w-0 truncate text-muted-foreground">{summary}</span>
      <ChevronRight size={14} aria-hidden className="shrink-0 text-muted-foreground" />
    </button>
  );
}

/** A failure said in place; nothing while there is none. */
/** Why the field beside it is refused, named by the field's `aria-describedby`; nothing while it is taken. */
export function FieldProblem({ id, problem }: { id: string; problem: string | null }) {
  if (problem === null) return null;
  return (
    <p id={id} className="text-meta text-destructive">
      {problem}
    </p>
  );
}

export function ErrorLine({ error, className = "" }: { error: string | null; className?: string }) {
  if (error === null) return null;
  return (
    <p role="alert" className={`text-destructive ${className}`}>
      {error}
    </p>
  );
}
