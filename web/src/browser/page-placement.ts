// Where the native page view must sit: measured each animation frame from the page area, hidden
// while a dialog, menu or list box is open, and cut short at the left edge of any browser overlay.
import { useEffect, type RefObject } from "react";
import { browserCommands as api } from "./browser-api";

export const OVERLAY_ATTRIBUTE = "data-browser-overlay";
const BLOCKING = "[role=dialog], [role=alertdialog], [role=menu], [role=listbox]";

export type Rect = { left: number; top: number; width: number; height: number };

/** "left|top|width|height" of the visible page area, or "hidden". */
export function placementKey(area: Rect | null, blocked: boolean, overlayLefts: readonly number[]): string {
  if (area === null || blocked || area.width <= 0 || area.height <= 0) return "hidden";
  const right = Math.min(area.left + area.width, ...overlayLefts.filter((left) => left >= area.left));
  const width = right - area.left;
  if (width <= 0) return "hidden";
  return `${area.left}|${area.top}|${width}|${area.height}`;
}

function measure(element: HTMLElement | null): string {
  const rect = element?.getBoundingClientRect() ?? null;
  const lefts = [...document.querySelectorAll(`[${OVERLAY_ATTRIBUTE}]`)].map((overlay) => overlay.getBoundingClientRect().left);
  return placementKey(rect, document.querySelector(BLOCKING) !== null, lefts);
}

/** Sends a placement; a failed send is dropped, the next frame's change sends again. */
function send(call: () => Promise<unknown>) {
  call().catch(() => {});
}

/** Keeps the page view over `area` while `page` is set; hides it when that ends. */
export function usePagePlacement(area: RefObject<HTMLElement | null>, page: number | null) {
  useEffect(() => {
    if (page === null) return;
    let previous = "";
    let frame = requestAnimationFrame(function step() {
      const key = measure(area.current);
      if (key !== previous) {
        previous = key;
        if (key === "hidden") send(() => api.hide());
        else {
          const [x, y, width, height] = key.split("|").map(Number);
          send(() => api.place(page, x, y, width, height));
        }
      }
      frame = requestAnimationFrame(step);
    });
    return () => {
      cancelAnimationFrame(frame);
      send(() => api.hide());
    };
  }, [area, page]);
}
