// @vitest-environment jsdom
// The start-up hub check over the real bridge, with a socket double answering `hub_status`.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

type Frame = { id: number; cmd: string };
type Answer = { ok: boolean; data: unknown };

function programSocket(answer: Answer) {
  const calls: string[] = [];
  const answered = { count: 0 };
  return class {
    static calls = calls;
    static answered = answered;
    binaryType = "";
    onopen: (() => void) | null = null;
    onmessage: ((m: { data: unknown }) => void) | null = null;
    onclose: (() => void) | null = null;
    constructor() {
      setTimeout(() => this.onopen?.(), 0);
    }
    send(text: string) {
      const call = JSON.parse(text) as Frame;
      calls.push(call.cmd);
      setTimeout(() => {
        this.onmessage?.({ data: JSON.stringify({ id: call.id, ...answer }) });
        answered.count += 1;
      }, 0);
    }
    close() {}
  };
}

async function renderCheck(answer: Answer) {
  vi.resetModules();
  sessionStorage.setItem("vesk-ide.token", "abc123");
  const socket = programSocket(answer);
  vi.stubGlobal("WebSocket", socket);
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: true, media: query, addEventListener() {}, removeEventListener() {} }));
  const { Toaster } = await import("sonner");
  const { HubCheck } = await import("./HubCheck");
  render(
    <>
      <Toaster />
      <HubCheck />
      <HubCheck />
    </>,
  );
  // Under load the bridge may connect late: wait for the answer, then let its handlers settle.
  await vi.waitFor(() => expect(socket.answered.count).toBeGreaterThan(0), { timeout: 10_000 });
  await act(() => new Promise((r) => setTimeout(r, 50)));
  return socket.calls;
}

describe("the hub check", () => {
  afterEach(async () => {
    // The toast state outlives a test: the toasts of one test must not show in the next.
    (await import("sonner")).toast.dismiss();
    cleanup();
    vi.unstubAllGlobals();
  });

  it.each([
    { name: "off with a reason", answer: { ok: true, data: { listening: false, reason: "address in use" } }, title: true, description: "address in use" },
    { name: "off without a reason", answer: { ok: true, data: { listening: false, reason: null } }, title: true, description: null },
    { name: "listening", answer: { ok: true, data: { listening: true, reason: null } }, title: false, description: null },
    { name: "a failed call", answer: { ok: false, data: "no state" }, title: false, description: null },
  ])("$name", async ({ answer, title, description }) => {
    const calls = await renderCheck(answer);
    expect(calls.filter((c) => c === "hub_status")).toHaveLength(1);
    const titleText = "Agent status and CLI tools are off";
    const toast = title ? await screen.findByText(titleText) : screen.queryByText(titleText);
    expect(toast !== null).toBe(title);
    if (toast) {
      const item = toast.closest("li") as HTMLElement;
      expect(item.querySelector("[data-description]")?.textContent ?? null).toBe(description);
    }
  });
});
