// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { installFocusReturn } from "./focus-return";

const settle = () => new Promise((resolve) => setTimeout(() => requestAnimationFrame(() => setTimeout(resolve, 0)), 0));

function element(tag: string, attributes: Record<string, string> = {}, parent: HTMLElement = document.body) {
  const made = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) made.setAttribute(name, value);
  parent.append(made);
  return made;
}

/** A dialog with one field, focused the way the dialog layer focuses it on opening. */
function openDialog() {
  const dialog = element("div", { role: "dialog" });
  const field = element("input", {}, dialog);
  field.focus();
  return dialog;
}

beforeAll(() => installFocusReturn());
afterEach(() => document.body.replaceChildren());

describe("focus after a dialog closes", () => {
  it("goes back to the menu's button when the dialog was opened from one of its items", async () => {
    const main = element("main");
    const button = element("button", { "aria-haspopup": "menu" }, main);
    button.focus();
    const menu = element("div", { role: "menu" });
    const item = element("div", { role: "menuitem", tabindex: "-1" }, menu);
    item.focus();
    menu.remove();
    const dialog = openDialog();
    dialog.remove();
    await settle();
    expect(document.activeElement).toBe(button);
  });

  it("goes to the opener's marked area, then to the main area, when the opener is gone", async () => {
    const main = element("main");
    const area = element("section", { "data-focus-fallback": "" }, main);
    const row = element("button", {}, area);
    row.focus();
    const dialog = openDialog();
    row.remove();
    dialog.remove();
    await settle();
    expect(document.activeElement).toBe(area);

    const other = element("button", {}, main);
    other.focus();
    const second = openDialog();
    other.remove();
    second.remove();
    await settle();
    expect(document.activeElement).toBe(main);
  });

  it("leaves a focus that the closing moved somewhere on purpose", async () => {
    const opener = element("button");
    const elsewhere = element("button");
    opener.focus();
    const dialog = openDialog();
    dialog.remove();
    elsewhere.focus();
    await settle();
    expect(document.activeElement).toBe(elsewhere);
  });
});
