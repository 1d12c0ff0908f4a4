// @vitest-environment jsdom
// A new note's name holds 60 characters: a letter outside the basic plane counts once.
import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, it } from "vitest";
import { expectCharLimit } from "../lib/testing/char-limit";
import { NewNoteForm } from "./NewNoteForm";

afterEach(cleanup);

it("the note name counts characters: 60 letters outside the basic plane are kept whole, a 61st is cut", () => {
  render(<NewNoteForm worktree="/w" fromMap onClose={() => {}} />);
  expectCharLimit(screen.getByLabelText("Note name") as HTMLInputElement, 60);
});
