// Where keyboard focus goes when a dialog closes: back to the control that opened it. A dialog
// opened from a menu item goes back to the menu's button (the item is gone with its menu); where
// the opener is gone too, to the nearest place still on the page that is marked as the fallback
// of its area (`data-focus-fallback`), else to the page's main area. A dialog whose closing moves
// focus somewhere on purpose keeps that move: only focus left on the page's body is taken back.

const DIALOG = "[role=dialog], [role=alertdialog]";
const MENU = "[role=menu], [role=menubar], [role=listbox][data-radix-select-viewport]";

type Opening = { opener: HTMLElement | null; fallbacks: HTMLElement[] };

/** Focusable, on the page and not hidden: a target focus can be given back to. */
function canTakeFocus(element: HTMLElement | null): element is HTMLElement {
  if (!element || !element.isConnected) return false;
  if (element.closest("[inert]") || element.hasAttribute("disabled")) return false;
  if (typeof element.checkVisibility === "function" && !element.checkVisibility()) return false;
  return true;
}

/** The places an opener's area names as its fallback, nearest first. */
function fallbacksOf(element: HTMLElement | null): HTMLElement[] {
  const found: HTMLElement[] = [];
  for (let at = element?.parentElement ?? null; at; at = at.parentElement) {
    const marked = at.closest<HTMLElement>("[data-focus-fallback]");
    if (!marked) break;
    found.push(marked);
    at = marked;
  }
  return found;
}

function lostFocus(): boolean {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement || !active.isConnected;
}

function focusWithoutScroll(element: HTMLElement): boolean {
  if (element.tabIndex < 0 && !element.hasAttribute("tabindex")) element.setAttribute("tabindex", "-1");
  element.focus({ preventScroll: true });
  return document.activeElement === element;
}

/** Gives focus back for a dialog that has closed, once its own restore had its turn. */
function restore(opening: Opening) {
  if (!lostFocus()) return;
  if (canTakeFocus(opening.opener) && focusWithoutScroll(opening.opener)) return;
  for (const place of opening.fallbacks) if (canTakeFocus(place) && focusWithoutScroll(place)) return;
  const main = document.querySelector<HTMLElement>("main");
  if (canTakeFocus(main)) focusWithoutScroll(main);
}

let installed = false;

/** Watches focus and dialogs on the page for its lifetime. */
export function installFocusReturn(): void {
  if (installed) return;
  installed = true;
  // The last focused element outside every menu: a menu's items never count as openers.
  let lastOutsideMenu: HTMLElement | null = null;
  const openings = new Map<Element, Opening>();

  document.addEventListener(
    "focusin",
    (event) => {
      const target = event.target instanceof HTMLElement ? event.target : null;
      if (!target) return;
      const dialog = target.closest(DIALOG);
      if (dialog && !openings.has(dialog)) {
        const opener = lastOutsideMenu && !dialog.contains(lastOutsideMenu) ? lastOutsideMenu : null;
        openings.set(dialog, { opener, fallbacks: fallbacksOf(opener) });
      }
      if (!target.closest(MENU)) lastOutsideMenu = target;
    },
    true,
  );

  new MutationObserver(() => {
    for (const [dialog, opening] of openings) {
      if (dialog.isConnected) continue;
      openings.delete(dialog);
      // The dialog layer restores focus itself a task after it unmounts; act only after that.
      setTimeout(() => requestAnimationFrame(() => restore(opening)), 0);
    }
  }).observe(document.body, { childList: true, subtree: true });
}
