// @vitest-environment jsdom
// A new note's name holds 60 characters: a letter outside the basic plane counts once.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { NewNoteForm } from "./NewNoteForm";

afterEach(cleanup);

it.each([
  ["60 letters outside the basic plane are kept whole", "\u{1D400}".repeat(60), "\u{1D400}".repeat(60)],
  ["a 61st character is cut", `${"\u{1D400}".repeat(60)}x`, "\u{1D400}".repeat(60)],
])("the note name counts characters: %s", (_, typed, kept) => {
  render(<NewNoteForm worktree="/w" fromMap onClose={() => {}} />);
  const name = screen.getByLabelText("Note name") as HTMLInputElement;
  fireEvent.change(name, { target: { value: typed } });
  expect(name.value).toBe(kept);
  expect(name.maxLength < 0 || name.maxLength >= kept.length).toBe(true);
});
