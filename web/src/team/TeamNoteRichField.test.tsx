// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { NoteTextField } from "./NoteTextField";
import TeamNoteRichField from "./TeamNoteRichField";

afterEach(cleanup);

const NOTICE = "This Markdown has formatting the visual editor cannot preserve. You can edit and save it here.";
const TOOLS = ["Heading", "Bold", "Italic", "Bulleted list", "Numbered list", "Checklist", "Quote", "Inline code", "Link", "Markdown"];

function field(value: string, extra: { readOnly?: boolean } = {}) {
  const onChange = vi.fn();
  const onSave = vi.fn();
  const view = render(<TeamNoteRichField label="Note text" value={value} onChange={onChange} onSave={onSave} {...extra} />);
  const rerender = (props: { readOnly?: boolean; value?: string }) =>
    view.rerender(<TeamNoteRichField label="Note text" value={props.value ?? value} onChange={onChange} onSave={onSave} {...props} />);
  return { onChange, onSave, rerender };
}

// On a busy machine the editor's first render takes seconds after its module is in.
const SHOWN = { timeout: 10000 };

const tool = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("the note text field", () => {
  it("shows the loading status until the editor module is in", async () => {
    render(<NoteTextField label="Note text" value="" onChange={() => {}} />);
    expect(screen.getByRole("status").textContent).toBe("Loading note editor…");
    await screen.findByRole("toolbar", { name: "Note formatting" }, SHOWN);
    // The editable text can come in just after the toolbar.
    expect((await screen.findByRole("textbox", { name: "Note text" }, SHOWN)).getAttribute("contenteditable")).toBe("true");
  });

  it("switches read-only on and off without emitting a change", async () => {
    const { onChange, rerender } = field("**bold** words");
    await waitFor(() => expect(tool("Bold").disabled).toBe(false));
    rerender({ readOnly: true });
    const box = screen.getByRole("textbox", { name: "Note text" });
    expect(box.getAttribute("contenteditable")).toBe("false");
    for (const name of [...TOOLS, "Undo", "Redo"]) expect(tool(name).disabled, name).toBe(true);
    rerender({ readOnly: false });
    expect(box.getAttribute("contenteditable")).toBe("true");
    expect(tool("Markdown").disabled).toBe(false);
    expect(tool("Undo").disabled).toBe(true);
    expect(onChange).not.toHaveBeenCalled();
  });

  it("saves on Ctrl+Enter without adding a line break, and keeps Escape inside", async () => {
    const { onChange, onSave } = field("text");
    const box = screen.getByRole("textbox", { name: "Note text" });
    fireEvent.keyDown(box, { key: "Enter", code: "Enter", ctrlKey: true });
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onChange).not.toHaveBeenCalled();

    const outside = vi.fn();
    document.addEventListener("keydown", outside, true);
    fireEvent.keyDown(box, { key: "Escape" });
    document.removeEventListener("keydown", outside, true);
    expect(outside).not.toHaveBeenCalled();
  });

  it("edits the Markdown itself in source mode and goes back to the visual editor", async () => {
    const { onChange } = field("* one");
    fireEvent.click(tool("Markdown"));
    const source = screen.getByRole("textbox", { name: "Note text" }) as HTMLTextAreaElement;
    expect(source.tagName).toBe("TEXTAREA");
    expect(source.value).toBe("* one");
    expect(tool("Visual editor").getAttribute("aria-pressed")).toBe("true");
    expect(screen.queryByText(NOTICE)).toBeNull();
    expect(screen.queryByRole("button", { name: "Bold" })).toBeNull();
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(document.activeElement).toBe(source);
    fireEvent.change(source, { target: { value: "* one\n* two" } });
    expect(onChange).toHaveBeenLastCalledWith("* one\n* two");
    fireEvent.click(tool("Visual editor"));
    expect(screen.getByRole("textbox", { name: "Note text" }).getAttribute("contenteditable")).toBe("true");
  });

  it("opens text the visual editor would change in source mode with the notice, untouched", () => {
    const table = "| a | b |\n|---|---|\n| 1 | 2 |";
    const { onChange } = field(table);
    expect(screen.getByRole("status").textContent).toBe(NOTICE);
    expect((screen.getByRole("textbox", { name: "Note text" }) as HTMLTextAreaElement).value).toBe(table);
    fireEvent.click(tool("Visual editor"));
    expect(screen.getByRole("status").textContent).toBe(NOTICE);
    expect(onChange).not.toHaveBeenCalled();
  });
});
