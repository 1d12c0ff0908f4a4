// @vitest-environment jsdom
// The ChatGPT block over a scripted command transport and the account store: the status lines,
// the one action of each phase, and a failed sign-out shown as a toast.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../bindings/runtime";
import { useChatGptAccountStore } from "../bots/catalog/chatgpt-account-store";
import { ChatGptBlock, chatGptStatusLine } from "./ChatGptBlock";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

let answers: Record<string, () => Promise<unknown>>;
let calls: string[];

beforeEach(() => {
  calls = [];
  answers = {};
  setInvoke((command) => {
    calls.push(command);
    return answers[command]?.() ?? Promise.reject({ kind: "internal", message: `no ${command}` });
  });
  useChatGptAccountStore.setState({ status: null });
  vi.clearAllMocks();
});
afterEach(cleanup);

function Shown() {
  const status = useChatGptAccountStore((s) => s.status);
  return status ? <ChatGptBlock status={status} /> : null;
}

describe("chatgpt block", () => {
  it("words each phase", () => {
    expect(chatGptStatusLine({ phase: "signedOut", email: null, detail: null })).toBe("Not signed in.");
    expect(chatGptStatusLine({ phase: "signingIn", email: "a@b.c", detail: null })).toBe("Waiting for the sign-in in your browser…");
    expect(chatGptStatusLine({ phase: "signedIn", email: "a@b.c", detail: null })).toBe("Signed in as a@b.c.");
    expect(chatGptStatusLine({ phase: "signedIn", email: null, detail: null })).toBe("Signed in.");
    expect(chatGptStatusLine({ phase: "failed", email: null, detail: "x" })).toBe("The last sign-in did not finish.");
  });

  it("starts a sign-in, follows the event's status and signs out", async () => {
    answers.bots_chatgpt_status = async () => ({ phase: "signedOut", email: null, detail: null });
    answers.bots_chatgpt_sign_in = async () => ({ phase: "signingIn", email: null, detail: null });
    answers.bots_chatgpt_sign_out = async () => ({ phase: "signedOut", email: null, detail: null });
    await useChatGptAccountStore.getState().load();
    render(<Shown />);
    fireEvent.click(screen.getByRole("button", { name: "Continue with ChatGPT" }));
    await screen.findByText("Waiting for the sign-in in your browser…");
    expect((screen.getByRole("button", { name: "Continue with ChatGPT" }) as HTMLButtonElement).disabled).toBe(true);
    act(() => useChatGptAccountStore.getState().apply({
      phase: "signedIn", email: "ana@example.test", detail: "ChatGPT plan use is not enabled for this account",
    }));
    await screen.findByText("Signed in as ana@example.test.");
    screen.getByText("ChatGPT plan use is not enabled for this account");
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await screen.findByText("Not signed in.");
    expect(calls).toEqual(["bots_chatgpt_status", "bots_chatgpt_sign_in", "bots_chatgpt_sign_out"]);
  });

  it("shows a failed sign-out and keeps the status", async () => {
    answers.bots_chatgpt_sign_out = async () => Promise.reject({ kind: "internal", message: "gone" });
    useChatGptAccountStore.setState({ status: { phase: "signedIn", email: null, detail: null } });
    render(<Shown />);
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await waitFor(() => expect(toasts.error).toHaveBeenCalled());
    expect(toasts.error.mock.calls[0][0]).toBe("Could not sign out");
    screen.getByText("Signed in.");
  });
});
