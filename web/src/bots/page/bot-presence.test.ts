// Preview lines and the working mark of the navigation panel.
import { describe, expect, it } from "vitest";
import { EMPTY_CONVERSATION, type ConversationState } from "../conversation/bot-conversation-store";
import { isWorking, previewLine } from "./bot-presence";
import type { ChatMessage } from "../conversation/conversation-types";

const msg = (extra: Partial<ChatMessage>): ChatMessage => ({ id: "m", author: "bot", text: "", at: 10, speaker: null, ...extra });
const conv = (messages: ChatMessage[], extra: Partial<ConversationState> = {}) => ({ ...EMPTY_CONVERSATION, messages, ...extra });
const FORM_ONLY = '```vesk-ui\n{"root":"f","elements":{}}\n```';

describe("preview line", () => {
  it.each([
    ["an interactive reply only", [msg({ text: FORM_ONLY })], "Interactive reply"],
    ["a person's image without text", [msg({ author: "user", image: { id: "i", name: "a.png", width: 1, height: 1, provider: null } })], "You: Image attachment"],
    ["the newest message that is not an error", [msg({ id: "a", text: "first  answer", at: 5 }), msg({ id: "e", author: "error", text: "x", at: 9 })], "first answer"],
  ])("%s", (_name, messages, line) => {
    expect(previewLine("b1", { "bot:b1:t1": conv(messages) }, [])).toBe(line);
  });

  it("prefers the saved preview unless a loaded message is as new", () => {
    const saved = [{ bot: "b1", thread: "t2", author: "user" as const, text: "saved", at: 20 }];
    expect(previewLine("b1", { "bot:b1:t1": conv([msg({ text: "older", at: 10 })]) }, saved)).toBe("You: saved");
    expect(previewLine("b1", { "bot:b1:t1": conv([msg({ text: "streamed in", at: 20 })]) }, saved)).toBe("streamed in");
    expect(previewLine("b2", {}, null)).toBeNull();
    expect(previewLine("b2", {}, [])).toBe("No messages yet");
  });

  it("reads a trigger's run as the trigger, loaded or saved, and a person's message in it as theirs", () => {
    const id = "0123456789abcdef0123456789abcdef";
    const run = msg({ id, author: "user", text: 'Triggered execution. {"event":"x"}', at: 30 });
    expect(previewLine("b1", { [`bot:b1:auto-${id}`]: conv([run]) }, [])).toBe("Trigger");
    expect(previewLine("b1", { [`bot:b1:auto-${id}`]: conv([run, msg({ id: "later", author: "user", text: "thanks", at: 31 })]) }, [])).toBe("You: thanks");
    expect(previewLine("b1", {}, [{ bot: "b1", thread: `auto-${id}`, author: "user", text: run.text, at: 30 }])).toBe("Trigger");
    expect(previewLine("b1", {}, [{ bot: "b1", thread: `auto-${id}`, author: "bot", text: "Done", at: 30 }])).toBe("Done");
  });
});

describe("working", () => {
  it("counts a busy thread of the bot and a channel where it writes", () => {
    expect(isWorking("b1", { "bot:b1:t1": conv([], { thinking: true }) })).toBe(true);
    expect(isWorking("b1", { "bot:b10:t1": conv([], { thinking: true }) })).toBe(false);
    expect(isWorking("b1", { "channel:c": conv([], { status: { phase: "answering", author: "b1", waiting: [] } }) })).toBe(true);
  });
});
