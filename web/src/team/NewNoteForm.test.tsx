// @vitest-environment jsdom
// Enter in a new note's name moves on to its text, also before the lazily loaded editor is in.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { NewNoteForm } from "./NewNoteForm";

afterEach(cleanup);

// On a busy machine the editor's first render takes seconds after its module is in.
const SHOWN = { timeout: 10000 };

it("moves the focus from the name to the text once the editor has loaded", async () => {
  render(<NewNoteForm worktree="/w" fromMap onClose={() => {}} />);
  const name = screen.getByLabelText("Note name");
  name.focus();
  // The editor's module is still loading: the field shows its status, not a text box.
  expect(screen.queryByRole("textbox", { name: "Note text" })).toBeNull();
  fireEvent.keyDown(name, { key: "Enter" });
  // The module itself, however long it takes to load.
  await import("./TeamNoteRichField");
  const text = await screen.findByRole("textbox", { name: "Note text" }, SHOWN);
  await waitFor(() => expect(document.activeElement === text || text.contains(document.activeElement)).toBe(true), SHOWN);
});
