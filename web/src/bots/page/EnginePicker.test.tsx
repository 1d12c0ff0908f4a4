// @vitest-environment jsdom
// The model catalog of an engine is read again when the ChatGPT account status changes.
import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import type { BotModelCatalog } from "../shared/bots-api";
import { useChatGptAccountStore } from "../catalog/chatgpt-account-store";
import { catalogStatus, useModelCatalog } from "./EnginePicker";

let answer: BotModelCatalog;
let reads: string[];

beforeEach(() => {
  reads = [];
  answer = { state: "signedOut", models: [], detail: null };
  setInvoke(async (command, args) => {
    if (command !== "bots_models") throw { kind: "internal", message: `no ${command}` };
    reads.push(args.provider as string);
    return answer;
  });
  useChatGptAccountStore.setState({ status: { phase: "signedOut", email: null, detail: null } });
});

describe("model catalog", () => {
  it("follows an unavailable list with the first 240 characters of its detail, never half an emoji", () => {
    const status = catalogStatus("claude", { state: "unavailable", models: [], detail: "😀".repeat(300) });
    expect(status).toBe(`Claude's model list is unavailable. Make sure Claude Code is installed and signed in, then try again. ${"😀".repeat(240)}`);
  });

  it("reads the ChatGPT models again once the account signs in or its status changes, and not for Claude", async () => {
    const chatgpt = renderHook(() => useModelCatalog("chatgpt"));
    const claude = renderHook(() => useModelCatalog("claude"));
    await waitFor(() => expect(chatgpt.result.current.catalog.state).toBe("signedOut"));
    await waitFor(() => expect(claude.result.current.catalog.state).toBe("signedOut"));
    answer = { state: "ready", models: [{ id: "gpt-x", name: "GPT X", description: "" }], detail: null };
    useChatGptAccountStore.setState({ status: { phase: "signedIn", email: "a@b.c", detail: null } });
    await waitFor(() => expect(chatgpt.result.current.catalog.models.map((m) => m.name)).toEqual(["GPT X"]));
    expect(reads.filter((p) => p === "claude")).toHaveLength(1);
    expect(claude.result.current.catalog.state).toBe("signedOut");
    // Any change of the account status reads again, its detail too.
    const before = reads.length;
    useChatGptAccountStore.setState({ status: { phase: "signedIn", email: "a@b.c", detail: "Plan: Plus" } });
    await waitFor(() => expect(reads.length).toBe(before + 1));
    expect(reads.at(-1)).toBe("chatgpt");
  });
});
