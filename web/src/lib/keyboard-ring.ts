// The keyboard focus ring wherever the keyboard moved the focus, a focus given by script included.
// The engines draw `:focus-visible` for a script's focus by heuristics of their own, and the
// window's engine does not after a key that closed a dialog or left a page view: while the last
// input was a key, the element that gains the focus carries `data-focus-ring`, which the styles
// ring as they ring `:focus-visible`. A pointer press ends it, so pointer focus shows no ring.

export const RING_ATTRIBUTE = "data-focus-ring";
const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock"]);

let byKeyboard = false;
let installed = false;

/** Follows keys, pointer presses and focus on the page for its lifetime. */
export function installKeyboardRing(): void {
  if (installed) return;
  installed = true;
  // On the window, in the capture phase, and installed before the page's own handlers: a shortcut
  // handler that moves the focus on the same key runs after this one has heard it.
  window.addEventListener("keydown", (event) => {
    if (!MODIFIERS.has(event.key)) byKeyboard = true;
  }, true);
  window.addEventListener("pointerdown", () => (byKeyboard = false), true);
  document.addEventListener("focusin", (event) => {
    if (!(event.target instanceof Element)) return;
    if (byKeyboard) event.target.setAttribute(RING_ATTRIBUTE, "");
    else event.target.removeAttribute(RING_ATTRIBUTE);
  }, true);
  document.addEventListener("focusout", (event) => {
    if (event.target instanceof Element) event.target.removeAttribute(RING_ATTRIBUTE);
  }, true);
}

/**
 * Focuses `element` for a key the page did not hear (one a native page view took before it gave
 * the keyboard back), so that it shows the ring as for a key pressed here.
 */
export function focusForKey(element: HTMLElement | null | undefined, options?: FocusOptions): void {
  if (!element) return;
  byKeyboard = true;
  element.focus(options);
}
