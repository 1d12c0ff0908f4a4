// @vitest-environment jsdom
// The ring follows the keyboard: a focus given by script after a key carries the ring's mark, one
// after a pointer press does not, a key the page never heard counts through focusForKey, and the
// mark goes with the focus.
import { beforeAll, describe, expect, it } from "vitest";
import { focusForKey, installKeyboardRing, RING_ATTRIBUTE } from "./keyboard-ring";

beforeAll(() => {
  installKeyboardRing();
  document.body.innerHTML = "<button id=a>A</button><button id=b>B</button>";
});

const button = (id: string) => document.getElementById(id) as HTMLButtonElement;
const ringed = (id: string) => button(id).hasAttribute(RING_ATTRIBUTE);
const key = (name: string) => document.dispatchEvent(new KeyboardEvent("keydown", { key: name, bubbles: true }));
const press = () => document.dispatchEvent(new Event("pointerdown", { bubbles: true }));

describe("the keyboard ring", () => {
  it.each([
    ["Escape, then a focus by script", () => key("Escape"), true],
    ["a pointer press", () => press(), false],
    ["a modifier alone after a pointer press", () => { press(); key("Shift"); }, false],
    ["a key, then a pointer press", () => { key("Tab"); press(); }, false],
  ])("after %s: %s", (_, before, shows) => {
    button("b").focus();
    before();
    button("a").focus();
    expect(ringed("a")).toBe(shows);
    expect(ringed("b")).toBe(false);
  });

  it("marks a focus a shortcut handler of the window gives on the key itself", () => {
    const shortcut = (event: KeyboardEvent) => {
      if (event.key === "F") button("b").focus();
    };
    window.addEventListener("keydown", shortcut, true);
    try {
      button("a").focus();
      press();
      key("F");
      expect(ringed("b")).toBe(true);
    } finally {
      window.removeEventListener("keydown", shortcut, true);
    }
  });

  it("marks a focus for a key the page did not hear, and the mark leaves with the focus", () => {
    press();
    focusForKey(button("b"));
    expect(ringed("b")).toBe(true);
    press();
    button("a").focus();
    expect(ringed("b")).toBe(false);
    expect(ringed("a")).toBe(false);
  });
});
