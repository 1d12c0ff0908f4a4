// @vitest-environment jsdom
// The conversation view over a scripted command transport: empty and unread states, error and
// interrupted rows, queued turns, a form's answer sent as a message, the channel status line and
// pending requests outside the window.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { useConversationStore } from "./bot-conversation-store";
import type { ChatMessage, ConversationPage, TurnRecord } from "./conversation-types";
import { ConversationView } from "./ConversationView";

vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

const KEY = "bot:b1:t1";
const ada = { id: "b1", name: "Ada", color: "sky" };
const msg = (id: string, author: ChatMessage["author"] = "bot", extra: Partial<ChatMessage> = {}): ChatMessage => ({ id, author, text: `text ${id}`, at: 1700000000, speaker: null, ...extra });
const FORM = JSON.stringify({
  root: "f",
  elements: {
    f: { type: "Form", props: { title: "Choose", submitLabel: "Send choices" }, children: ["ch"] },
    ch: { type: "ChoiceField", props: { label: "Channels", options: ["Email", "Chat"], multiple: true }, children: [] },
  },
});

let history: ChatMessage[];
let turns: TurnRecord[];
let page: ConversationPage | null;
let calls: [string, Record<string, unknown>][];

beforeAll(() => {
  vi.stubGlobal("matchMedia", (query: string) => ({ matches: false, media: query, addEventListener() {}, removeEventListener() {} }));
});

beforeEach(() => {
  for (const key of Object.keys(useConversationStore.getState().threads)) useConversationStore.getState().forget(key);
  history = [];
  turns = [];
  page = null;
  calls = [];
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_conversation" || command === "channels_conversation") return history;
    if (command === "bots_conversation_page") return page ?? { messages: history, olderCursor: null, newerCursor: null, pendingRequests: [] };
    if (command === "bots_turns") return turns;
    if (command === "bots_activity") return { revision: 0, runs: [], removedReplies: [] };
    return { status: "queued" };
  });
});

afterEach(cleanup);

const view = (thread = KEY, bounded = false) =>
  render(<ConversationView thread={thread} label="Conversation with Ada" placeholder="Message Ada" empty="Say hello to Ada." loadFailed="Could not load the conversation" botOf={() => ada} boundedHistory={bounded} />);
const log = () => screen.getByRole("log", { name: "Conversation with Ada" });

describe("conversation view", () => {
  it("shows nothing before the first read and the empty text after it", async () => {
    let answer!: (messages: ChatMessage[]) => void;
    setInvoke(async (command) => (command === "bots_conversation" ? new Promise((resolve) => (answer = resolve)) : []));
    view();
    expect(log().textContent).toBe("");
    await act(async () => answer([]));
    expect(within(log()).getByText("Say hello to Ada.")).toBeTruthy();
  });

  it("shows replies, failed answers and an interrupted turn that can be tried again", async () => {
    history = [msg("q1", "user"), msg("r1", "bot", { text: "| a | b |\n|---|---|\n| 1 | 2 |" }), msg("e1", "error", { text: "engine gone" }), msg("q2", "user")];
    turns = [{ question: history[3], state: "interrupted" }];
    view();
    await waitFor(() => expect(screen.getByRole("table")).toBeTruthy());
    expect(screen.getByRole("alert").textContent).toBe("The answer did not come: engine gone");
    expect(screen.getByText("The answer was interrupted")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(calls.find(([c]) => c === "bots_retry")?.[1]).toEqual({ id: "b1", thread: "t1", turn: "q2" }));
  });

  it("lists queued turns with Cancel", async () => {
    history = [msg("q0", "user")];
    turns = [{ question: msg("q0", "user"), state: "running" }, { question: msg("q1", "user", { text: "later please" }), state: "queued" }];
    view();
    const queued = await screen.findByRole("region", { name: "Queued" });
    expect(within(queued).getByText("later please")).toBeTruthy();
    expect(within(queued).queryByText("Send queued messages")).toBeNull();
    fireEvent.click(within(queued).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(calls.find(([c]) => c === "bots_queue_cancel")?.[1]).toEqual({ id: "b1", thread: "t1", turn: "q1" }));
  });

  it("sends a form's answer as an ordinary message", async () => {
    history = [msg("r1", "bot", { text: "Pick:\n\n```vesk-ui\n" + FORM + "\n```" })];
    view();
    fireEvent.click(await screen.findByRole("button", { name: "Email" }));
    fireEvent.click(screen.getByRole("button", { name: "Chat" }));
    fireEvent.click(screen.getByRole("button", { name: "Send choices" }));
    await waitFor(() => expect(screen.getByText("Sent.")).toBeTruthy());
    expect(calls.find(([c]) => c === "bots_queue_send")?.[1]).toMatchObject({ id: "b1", thread: "t1", text: "Choose\nChannels: Email, Chat" });
  });

  it("shows a trigger's message collapsed under Trigger", async () => {
    const key = "bot:b1:auto-m1";
    history = [msg("m1", "user", { text: "event payload" })];
    view(key);
    expect(await screen.findByText("Trigger")).toBeTruthy();
    expect(screen.getByText("View trigger instructions and event")).toBeTruthy();
  });

  it("says who writes in a channel and who waits", async () => {
    const names: Record<string, string> = { ana: "Ana", bob: "Bob" };
    render(<ConversationView thread="channel:c1" label="Conversation in #team" placeholder="Message #team" empty="Say something in #team." loadFailed="Could not load the channel" botOf={(id) => (id ? { id, name: names[id] ?? id, color: "sky" } : null)} />);
    await waitFor(() => expect(screen.getByText("Say something in #team.")).toBeTruthy());
    act(() => {
      useConversationStore.setState((s) => ({ threads: { ...s.threads, "channel:c1": { ...s.threads["channel:c1"], thinking: true } } }));
      useConversationStore.getState().status("channel:c1", { phase: "answering", author: "ana", waiting: ["bob", "cy"] });
    });
    expect(screen.getByText("Ana is writing… · Then Bob, cy")).toBeTruthy();
  });

  it("offers the pending requests outside a bounded window", async () => {
    const request = msg("req", "bot", { text: "need it", request: { kind: "project", items: ["app"], state: "pending" } });
    page = { messages: Array.from({ length: 30 }, (_, i) => msg(`m${i}`)), olderCursor: "m0", newerCursor: null, pendingRequests: [request] };
    view(KEY, true);
    expect(await screen.findByRole("button", { name: "1 pending request outside this view" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Load older messages" })).toBeTruthy();
  });
});
