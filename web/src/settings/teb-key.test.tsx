// @vitest-environment jsdom
// The Teb key block over a scripted command transport: the test answer's lines around the 1.5 s
// limit, when Save is allowed, and what saving, testing and removing do to the block.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { canSaveTebKey, tebTestText } from "./teb-key";
import { TebKeyBlock } from "./TebKeyBlock";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

let answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;
let calls: { command: string; args: Record<string, unknown> }[];

beforeEach(() => {
  calls = [];
  answers = { bots_teb_status: async () => ({ configured: false }) };
  setInvoke((command, args) => {
    calls.push({ command, args });
    return answers[command]?.(args) ?? Promise.reject({ kind: "internal", message: `no ${command}` });
  });
  vi.clearAllMocks();
});
afterEach(cleanup);

describe("teb rules", () => {
  it("says how fast Teb answered, and why it did not", () => {
    expect(tebTestText({ ok: true, latencyMs: 1500, reason: null })).toBe("Teb answered in 1500 ms.");
    expect(tebTestText({ ok: true, latencyMs: 1501, reason: null })).toBe(
      "Teb answered in 1501 ms. Above 1.5 s, channels go on without it.",
    );
    expect(tebTestText({ ok: false, latencyMs: 30, reason: "key rejected" })).toBe("Teb did not answer: key rejected.");
  });

  it("allows saving any text with a non-space character while nothing runs", () => {
    expect(canSaveTebKey("  key  ", false)).toBe(true);
    expect(canSaveTebKey(" \n ", false)).toBe(false);
    expect(canSaveTebKey("key", true)).toBe(false);
  });
});

describe("teb key block", () => {
  it("saves the text as typed, empties the field, tests and removes the key", async () => {
    answers.bots_teb_save_key = async () => ({ configured: true });
    answers.bots_teb_test = async () => ({ ok: true, latencyMs: 812, reason: null });
    answers.bots_teb_clear_key = async () => ({ configured: false });
    render(<TebKeyBlock />);
    await screen.findByText("No key saved.");
    expect((screen.getByRole("button", { name: "Test" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Save key" }) as HTMLButtonElement).disabled).toBe(true);

    const field = screen.getByPlaceholderText("Paste your key") as HTMLInputElement;
    expect(field.type).toBe("password");
    expect(field.autocomplete).toBe("off");
    fireEvent.change(field, { target: { value: "  sk-teb  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    await screen.findByText("A key is saved. It is never shown again.");
    expect(calls.find((c) => c.command === "bots_teb_save_key")?.args).toEqual({ key: "  sk-teb  " });
    expect(field.value).toBe("");

    fireEvent.click(screen.getByRole("button", { name: "Test" }));
    await screen.findByText("Teb answered in 812 ms.");
    fireEvent.click(screen.getByRole("button", { name: "Remove key" }));
    await screen.findByText("No key saved.");
    expect(screen.queryByText("Teb answered in 812 ms.")).toBeNull();
  });

  it("shows a failure as its toast, and an unreadable status as no key", async () => {
    answers.bots_teb_status = async () => Promise.reject({ kind: "internal", message: "gone" });
    answers.bots_teb_save_key = async () =>
      Promise.reject({ kind: "invalidBot", message: "the key is empty, has spaces, or is longer than 512 characters" });
    render(<TebKeyBlock />);
    await screen.findByText("No key saved.");
    fireEvent.change(screen.getByPlaceholderText("Paste your key"), { target: { value: "a b" } });
    fireEvent.click(screen.getByRole("button", { name: "Save key" }));
    await waitFor(() =>
      expect(toasts.error).toHaveBeenCalledWith("Could not save the key", {
        description: "the key is empty, has spaces, or is longer than 512 characters",
        toasterId: "settings",
      }),
    );
    expect(screen.getByText("No key saved.")).toBeTruthy();
  });
});
