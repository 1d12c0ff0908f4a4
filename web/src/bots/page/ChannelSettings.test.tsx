// @vitest-environment jsdom
// A channel's settings: members that are loaded bots are counted and listed, an empty channel says
// so, and deleting waits until no answer runs.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { EMPTY_CONVERSATION, useConversationStore } from "../conversation/bot-conversation-store";
import { useBotsStore } from "./bots-store";
import { ChannelSettings } from "./ChannelSettings";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));
afterEach(cleanup);

const bot = (id: string, name: string) => ({ id, name, color: "sky", provider: "claude", model: null, team: null });

beforeEach(() => {
  for (const key of Object.keys(useConversationStore.getState().threads)) useConversationStore.getState().forget(key);
  useBotsStore.setState({ bots: [bot("a", "Ana"), bot("b", "Bob")] });
});

describe("channel settings", () => {
  it("counts and lists only members that are loaded bots", () => {
    render(<ChannelSettings channel={{ id: "c1", name: "team", members: ["a", "gone"] }} />);
    expect(screen.getByText("1 bot and you")).toBeTruthy();
    expect(screen.getByText("Ana")).toBeTruthy();
    expect(screen.queryByText("gone")).toBeNull();
  });

  it("says when only the person is in the channel", () => {
    render(<ChannelSettings channel={{ id: "c1", name: "team", members: [] }} />);
    expect(screen.getByText("0 bots and you")).toBeTruthy();
    expect(screen.getByText("Only you, until a bot joins.")).toBeTruthy();
  });

  it("keeps Delete channel disabled while the channel answers", () => {
    render(<ChannelSettings channel={{ id: "c1", name: "team", members: ["a"] }} />);
    const remove = screen.getByRole("button", { name: "Delete channel" }) as HTMLButtonElement;
    expect(remove.disabled).toBe(false);
    act(() => useConversationStore.setState((s) => ({ threads: { ...s.threads, "channel:c1": { ...EMPTY_CONVERSATION, thinking: true } } })));
    expect(remove.disabled).toBe(true);
    expect(screen.getByText("Wait for the answer to finish, then delete the channel.")).toBeTruthy();
  });
});
