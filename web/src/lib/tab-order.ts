// The page's tab order: the elements Tab stops at, and the one Tab or Shift+Tab reaches from a
// place outside that order (a native view over the page, a heading focused on purpose).

/** Tab stops at the element: it is in the tab order, and neither disabled, hidden nor inert. */
export function inTabOrder(element: HTMLElement): boolean {
  if (element.tabIndex < 0 || element.hasAttribute("disabled") || element.closest("[hidden], [inert]")) return false;
  return getComputedStyle(element).visibility !== "hidden";
}

/**
 * The control Tab (forward) or Shift+Tab reaches from `place`: the first one after it in the
 * page, or the last one before it, none inside it; past either end, the page's first or last.
 */
export function controlBeside(place: Element, forward: boolean): HTMLElement | null {
  const controls = [...document.querySelectorAll<HTMLElement>("*")].filter(
    (control) => !place.contains(control) && inTabOrder(control) && (typeof control.checkVisibility !== "function" || control.checkVisibility()),
  );
  const after = controls.filter((control) => place.compareDocumentPosition(control) & Node.DOCUMENT_POSITION_FOLLOWING);
  if (forward) return after[0] ?? controls[0] ?? null;
  return controls[controls.length - after.length - 1] ?? controls.at(-1) ?? null;
}
