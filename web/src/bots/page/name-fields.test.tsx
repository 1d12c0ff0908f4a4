// @vitest-environment jsdom
// The channel name and a thread's title hold their limits in characters: a letter outside the
// basic plane counts once, where the input's own cap would count it twice; and a channel name that
// creation refuses is not offered.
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
it.each([
  ["Design Team", true],
  ["  R&D: 2025!  ", true],
  ["ボット", false],
  ["!!!", false],
  ["De\u202esign", false],
  ["De\x1bsign", false],
  ["   ", false],
])("the channel name %j offers Create channel: %s", (typed, offered) => {
  render(<NewChannelDialog onClose={() => {}} />);
  fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: typed } });
  expect((screen.getByRole("button", { name: "Create channel" }) as HTMLButtonElement).disabled).toBe(!offered);
});
