// @vitest-environment jsdom
// The MCP approval cards of a bot thread over a scripted command transport.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { PendingView } from "../../bindings/commands";
import { setInvoke } from "../../bindings/runtime";
import { namesConversation } from "../conversation/held-tool-calls";
import { McpApprovalCards } from "./McpApprovalCards";

const held = (id: string): PendingView => ({
  id,
  server: "fs",
  tool: "write_file",
  target: "npx server-filesystem",
  fingerprint: "0123456789ab",
  argumentsText: '{\n  "path": "/tmp/a",\n  "content": "x"\n}',
});

let calls: [string, Record<string, unknown>][];
let list: PendingView[];
let failAnswer: boolean;

beforeEach(() => {
  calls = [];
  list = [held("c1"), held("c2")];
  failAnswer = false;
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_mcp_pending") return list;
    if (command === "bots_mcp_answer") {
      if (failAnswer) throw { kind: "invalidBot", message: "there is no approval waiting with that id in this conversation" };
      return null;
    }
    return null;
  });
});
afterEach(cleanup);

describe("McpApprovalCards", () => {
  it("shows each held call's connection, target, tool and exact arguments", async () => {
    render(<McpApprovalCards bot="ana" thread="t1" />);
    const cards = await screen.findAllByRole("region", { name: "Wants to run a tool that needs your answer" });
    expect(cards).toHaveLength(2);
    expect(calls[0]).toEqual(["bots_mcp_pending", { bot: "ana", conversation: { kind: "thread", id: "t1" } }]);
    expect(cards[0].textContent).toContain("fs · Connection 0123456789ab");
    expect(cards[0].textContent).toContain("npx server-filesystem");
    expect(screen.getAllByLabelText("Exact arguments")[0].textContent).toBe('{\n  "path": "/tmp/a",\n  "content": "x"\n}');
  });

  it("answers one card, which then leaves; a failed answer shows why and reads the list again", async () => {
    render(<McpApprovalCards bot="ana" thread="t1" />);
    const approve = await screen.findAllByRole("button", { name: "Approve this call" });
    fireEvent.click(approve[0]);
    await waitFor(() => expect(screen.getAllByRole("region")).toHaveLength(1));
    expect(calls).toContainEqual(["bots_mcp_answer", { answer: { bot: "ana", conversation: { kind: "thread", id: "t1" }, id: "c1", decision: "approve" } }]);

    failAnswer = true;
    list = [held("c2")];
    const reads = calls.filter(([c]) => c === "bots_mcp_pending").length;
    fireEvent.click(screen.getByRole("button", { name: "Refuse" }));
    expect(await screen.findByRole("alert")).toHaveProperty(
      "textContent",
      "Could not record your answer: there is no approval waiting with that id in this conversation",
    );
    expect(calls.filter(([c]) => c === "bots_mcp_pending").length).toBe(reads + 1);
    expect(screen.getAllByRole("region")).toHaveLength(1);
  });

  it("reads again only for events of its own bot and conversation", () => {
    const thread = { kind: "thread" as const, id: "t1" };
    expect(namesConversation({ bot: "ana", conversation: thread }, "ana", thread)).toBe(true);
    expect(namesConversation({ bot: "bo", conversation: thread }, "ana", thread)).toBe(false);
    expect(namesConversation({ bot: "ana", conversation: { kind: "channel", id: "t1" } }, "ana", thread)).toBe(false);
    expect(namesConversation({ bot: "ana", conversation: { kind: "thread", id: "t2" } }, "ana", thread)).toBe(false);
  });
});
