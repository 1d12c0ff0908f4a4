// @vitest-environment jsdom
// The channel name and a thread's title hold their limits in characters: a letter outside the
// basic plane counts once, where the input's own cap would count it twice; and a channel name that
// creation refuses is not offered, and the rule's text says why.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { expectCharLimit } from "../../lib/testing/char-limit";
import { useBotsStore } from "./bots-store";
import { NewChannelDialog } from "./NewChannelDialog";
import { ThreadList } from "./ThreadList";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
afterEach(cleanup);

beforeEach(() => {
  useBotsStore.setState({
    bots: [],
    threadsByBot: { b1: [{ id: "t1", title: "Plans", updatedAt: 0 } as never] },
    selectedThreadByBot: {},
  });
});

const openRename = () => {
  const menu = screen.getByRole("button", { name: "Rename / Delete" });
  fireEvent.pointerDown(menu, { button: 0, pointerType: "mouse" });
  fireEvent.click(screen.getByRole("menuitem", { name: "Rename" }));
};

it.each<[string, () => ReactElement, () => void, string, number]>([
  ["channel name", () => <NewChannelDialog onClose={() => {}} />, () => {}, "Name", 40],
  ["thread title", () => <ThreadList bot="b1" searching={false} onCloseSearch={() => {}} />, openRename, "Title", 60],
])("the %s counts its limit in characters", (_, view, open, label, most) => {
  render(view());
  open();
  expectCharLimit(screen.getByRole("textbox", { name: label }) as HTMLInputElement, most);
});

// Channel creation refuses a name its id cannot be made from, or one with a hidden character.
// The rule's own text says why beside the field; a hidden character has no such text.
const RULE = "a channel needs a name of 1 to 40 characters, with letters or digits";
it.each([
  ["Design Team", true, null],
  ["  R&D: 2025!  ", true, null],
  ["ボット", false, RULE],
  ["!!!", false, RULE],
  ["De\u202esign", false, null],
  ["De\x1bsign", false, null],
  ["   ", false, RULE],
])("the channel name %j offers Create channel: %s", (typed, offered, said) => {
  render(<NewChannelDialog onClose={() => {}} />);
  const field = screen.getByRole("textbox", { name: "Name" });
  fireEvent.change(field, { target: { value: typed } });
  expect((screen.getByRole("button", { name: "Create channel" }) as HTMLButtonElement).disabled).toBe(!offered);
  expect(document.getElementById(field.getAttribute("aria-describedby") ?? "")?.textContent ?? null).toBe(said);
});
