// What the page shows once the program behind it has stopped: the notice, over a page that no
// longer takes input (every other element of the body is made inert and hidden from assistive
// technology, portals of open dialogs and menus included).
import { useEffect, useId, useRef, useSyncExternalStore } from "react";
import { createPortal } from "react-dom";
import { connectionState, onConnectionState } from "../ipc/bridge";
import { uiCopy } from "../lib/ui-copy";

const copy = uiCopy.stopped;

export function StoppedNotice() {
  const stopped = useSyncExternalStore(onConnectionState, () => connectionState() === "stopped");
  const notice = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const bodyId = useId();

  useEffect(() => {
    if (!stopped) return;
    for (const element of Array.from(document.body.children)) {
      if (element === notice.current) continue;
      element.setAttribute("inert", "");
      element.setAttribute("aria-hidden", "true");
    }
    notice.current?.focus();
  }, [stopped]);

  if (!stopped) return null;
  return createPortal(
    <div ref={notice} role="alertdialog" aria-modal="true" aria-labelledby={titleId} aria-describedby={bodyId} tabIndex={-1}
      className="pointer-events-auto fixed inset-0 z-[100] flex items-center justify-center bg-black/70 p-6 outline-none">
      <div className="flex w-[min(30rem,100%)] flex-col gap-2 rounded-lg border bg-popover p-5 text-popover-foreground shadow-xl">
        <h2 id={titleId} className="text-base font-medium">{copy.title}</h2>
        <div id={bodyId} className="flex flex-col gap-2 text-ui text-muted-foreground">
          <p>{copy.lost}</p>
          <p>{copy.again}</p>
        </div>
      </div>
    </div>,
    document.body,
  );
}
