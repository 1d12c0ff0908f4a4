// @vitest-environment jsdom
// The channel name and a thread's title hold their limits in characters: a letter outside the
// basic plane counts once, where the input's own cap would count it twice.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useBotsStore } from "./bots-store";
import { NewChannelDialog } from "./NewChannelDialog";
import { ThreadList } from "./ThreadList";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
afterEach(cleanup);

// U+1D400 is a letter that a string's length counts twice.
const letters = (n: number) => "\u{1D400}".repeat(n);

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
  const field = screen.getByRole("textbox", { name: label }) as HTMLInputElement;
  for (const [typed, kept] of [
    [letters(most), letters(most)],
    [`${letters(most)}x`, letters(most)],
  ]) {
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(kept);
    // No cap in UTF-16 units that a browser would enforce below the limit.
    expect(field.maxLength < 0 || field.maxLength >= kept.length).toBe(true);
  }
});
