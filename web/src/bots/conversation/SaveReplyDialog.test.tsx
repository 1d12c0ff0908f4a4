// @vitest-environment jsdom
// The save-report dialog takes the names the back end keeps: up to 40 lowercase letters, digits or hyphens.
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SaveReplyDialog } from "./SaveReplyDialog";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
afterEach(cleanup);

describe("save reply as report", () => {
  it.each([
    ["a".repeat(40), true],
    ["a".repeat(41), false],
    ["release-checks", true],
    ["Release", false],
  ])("the name %s can be saved: %s", (name, allowed) => {
    render(<SaveReplyDialog bot="b1" thread="t" message="m" onClose={() => {}} />);
    const field = screen.getByRole("textbox", { name: /^Report name/ }) as HTMLInputElement;
    expect(field.maxLength).toBe(40);
    fireEvent.change(field, { target: { value: name } });
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(!allowed);
  });
});
