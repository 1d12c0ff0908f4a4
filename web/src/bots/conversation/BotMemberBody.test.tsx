// @vitest-environment jsdom
// A bot's open card on the team map over a scripted command transport: the thread's waiting
// approval cards show in a strip of their own while the card is on screen, answered there.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { PendingView } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { BotMemberBody } from "./BotMemberBody";
import { useBotsStore } from "../page/bots-store";

const held: PendingView = { id: "c1", server: "fs", tool: "write_file", target: "npx fs", fingerprint: "0123456789ab", argumentsText: "{}" };
let calls: [string, Record<string, unknown>][];
let pending: PendingView[];

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
});

beforeEach(() => {
  calls = [];
  pending = [held];
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_list") return [{ id: "ana", name: "Ana", color: "sky", provider: "claude", model: null, team: null }];
    if (command === "bots_threads") return [{ id: "t1", title: "T1", createdAt: 0, updatedAt: 0 }];
    if (command === "bots_conversation_page") return { messages: [], olderCursor: null, newerCursor: null, pendingRequests: [] };
    if (command === "bots_conversation" || command === "bots_turns") return [];
    if (command === "bots_activity") return { revision: 0, runs: [], removedReplies: [] };
    if (command === "bots_mcp_pending") return pending;
    if (command === "bots_mcp_answer") {
      pending = [];
      return null;
    }
    return null;
  });
  useBotsStore.setState({ bots: [{ id: "ana", name: "Ana", color: "sky", provider: "claude", model: null, team: null } as never], threadsByBot: {}, selectedThreadByBot: {} });
});
afterEach(cleanup);

describe("bot member card", () => {
  it("shows the thread's waiting approvals in a bounded strip and answers them there", async () => {
    const { container } = render(<BotMemberBody memberKey="m1" botId="ana" role="Ana" onScreen />);
    const card = await screen.findByRole("region", { name: "Wants to run a tool that needs your answer" }, { timeout: 5000 });
    const strip = container.querySelector("[data-approval-strip]");
    expect(strip?.contains(card)).toBe(true);
    expect(strip?.className).toContain("max-h-[min(9rem,35cqh)]");
    expect(calls).toContainEqual(["bots_mcp_pending", { bot: "ana", conversation: { kind: "thread", id: "t1" } }]);
    fireEvent.click(screen.getByRole("button", { name: "Approve this call" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Wants to run a tool that needs your answer" })).toBeNull());
    expect(calls).toContainEqual(["bots_mcp_answer", { answer: { bot: "ana", conversation: { kind: "thread", id: "t1" }, id: "c1", decision: "approve" } }]);
  });

  it("off screen and without the focus, the card reads no approvals", async () => {
    render(<BotMemberBody memberKey="m1" botId="ana" role="Ana" onScreen={false} />);
    await waitFor(() => expect(calls.some(([command]) => command === "bots_threads")).toBe(true));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(calls.some(([command]) => command === "bots_mcp_pending")).toBe(false);
  });
});
