// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { TextAreaControl, TextFieldControl } from "./controls";
import { textCommit } from "./text-commit";

afterEach(cleanup);

describe("text commit", () => {
  it.each([
    ["  ~/trees  ", null, { unchanged: false, value: "~/trees" }],
    ["   ", "~/trees", { unchanged: false, value: null }],
    ["", null, { unchanged: true }],
    [" ~/trees ", "~/trees", { unchanged: true }],
    ["a\nb\n", "a", { unchanged: false, value: "a\nb" }],
  ] as const)("%j over %j gives %j", (text, current, expected) => {
    expect(textCommit(text, current)).toEqual(expected);
  });
});

describe("text controls", () => {
  const base = { id: "f", label: "Folder", hint: "Where it goes", disabled: false };

  it("commits the trimmed text when Enter blurs the field, and null from reset", async () => {
    const onCommit = vi.fn().mockResolvedValue(undefined);
    render(<TextFieldControl {...base} value="old" onCommit={onCommit} />);
    const input = screen.getByLabelText("Folder");
    input.focus();
    fireEvent.change(input, { target: { value: "  new  " } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(onCommit).toHaveBeenCalledWith("new");
    const reset = screen.getByRole("button", { name: "Reset to default" });
    await waitFor(() => expect(reset).toHaveProperty("disabled", false));
    fireEvent.click(reset);
    expect(onCommit).toHaveBeenLastCalledWith(null);
  });

  it("shows a failure's short text in place of the hint; committing the current value clears it", async () => {
    const onCommit = vi.fn().mockRejectedValue(new Error("invalid config: The folder must be absolute."));
    render(<TextAreaControl {...base} value={null} onCommit={onCommit} />);
    const area = screen.getByLabelText("Folder");
    expect(screen.queryByRole("button", { name: "Reset to default" })).toBeNull();
    fireEvent.change(area, { target: { value: "x" } });
    fireEvent.blur(area);
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "The folder must be absolute.");
    fireEvent.change(area, { target: { value: " " } });
    fireEvent.blur(area);
    expect(onCommit).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("Where it goes")).toBeTruthy();
  });
});
