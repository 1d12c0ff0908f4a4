// @vitest-environment jsdom
// The threads of a bot in the bots store and the navigation panel: the current thread, the three
// recent ones, ages, and what deleting a bot forgets.
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { useConversationStore } from "../conversation/bot-conversation-store";
import { currentThread, useBotsStore } from "./bots-store";
import type { ThreadSummary } from "../conversation/conversation-types";
import { recentThreads, threadAge } from "./ThreadList";

const thread = (id: string): ThreadSummary => ({ id, title: id.toUpperCase(), createdAt: 0, updatedAt: 0 });
const five = ["t1", "t2", "t3", "t4", "t5"].map(thread);

beforeEach(() => {
  localStorage.clear();
  setInvoke(async (command, args) => {
    if (command === "bots_threads") return args.id === "b1" ? five : [thread("x1")];
    if (command === "bots_list") return [];
    return [];
  });
  useBotsStore.setState({ bots: [], selectedId: null, threadsByBot: {}, selectedThreadByBot: {} });
});

describe("threads", () => {
  it("falls back to the first thread when the stored one is gone", () => {
    expect(currentThread(five, "t9")).toBe("t1");
    expect(currentThread(five, "t4")).toBe("t4");
    expect(currentThread([], "t4")).toBeNull();
  });

  it("shows the selected thread in place of the third", () => {
    expect(recentThreads(five, "t5").map((t) => t.id)).toEqual(["t1", "t2", "t5"]);
    expect(recentThreads(five, "t2").map((t) => t.id)).toEqual(["t1", "t2", "t3"]);
  });

  it.each([
    [59, "now"],
    [60, "1m"],
    [3599, "59m"],
    [7200, "2h"],
    [86400 * 3 + 5, "3d"],
  ])("an age of %i seconds reads %s", (seconds, text) => {
    expect(threadAge(1000, 1000 + seconds)).toBe(text);
  });

  it("stores the thread choice and forgets a deleted bot's threads and conversations only", async () => {
    await useBotsStore.getState().loadThreads("b1");
    await useBotsStore.getState().loadThreads("b2");
    useBotsStore.getState().selectThread("b1", "t3");
    useBotsStore.getState().selectThread("b2", "x1");
    expect(JSON.parse(localStorage.getItem("vesk.bots.lastThreadByBot")!)).toEqual({ b1: "t3", b2: "x1" });
    useConversationStore.getState().delta("bot:b1:t3", "b1", "hi");
    useConversationStore.getState().delta("bot:b2:x1", "b2", "hi");
    await useBotsStore.getState().remove("b1");
    expect(useBotsStore.getState().selectedThreadByBot).toEqual({ b2: "x1" });
    expect(Object.keys(useConversationStore.getState().threads)).toEqual(["bot:b2:x1"]);
  });
});
