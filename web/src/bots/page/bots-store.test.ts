// The shared bots store over a scripted command transport, with the list order, the bots a team can
// still take, the creation wizard's step checks and the avatar's shape.
import { beforeEach, describe, expect, it } from "vitest";
import { setInvoke } from "../../bindings/runtime";
import { avatarShape, AVATAR_SHAPES } from "../shared/BotAvatar";
import type { BotSummary } from "../shared/bots-api";
import { addableBots, sortedBots, useBotsStore } from "./bots-store";
import { EMPTY_DRAFT, newBotOf, stepOk } from "./wizard-rules";

const bot = (id: string, name: string, team: string | null = null): BotSummary => ({ id, name, color: "rose", provider: "claude", model: null, team });

let listed: BotSummary[];
let calls: [string, Record<string, unknown>][];

beforeEach(() => {
  listed = [bot("a", "Ada"), bot("b", "Bento")];
  calls = [];
  setInvoke(async (command, args) => {
    calls.push([command, args]);
    if (command === "bots_list") return listed;
    if (command === "bots_create") {
      const created = bot("c", (args.bot as { name: string }).name);
      listed = [...listed, created];
      return created;
    }
    if (command === "bots_delete") {
      listed = listed.filter((b) => b.id !== args.id);
      return null;
    }
    throw { kind: "internal", message: `no ${command}` };
  });
  useBotsStore.setState({ bots: null, selectedId: null });
});

describe("bots store", () => {
  it("keeps the selection only while its bot is listed", async () => {
    await useBotsStore.getState().load();
    useBotsStore.getState().select("b");
    await useBotsStore.getState().load();
    expect(useBotsStore.getState().selectedId).toBe("b");
    await useBotsStore.getState().remove("b");
    expect(useBotsStore.getState()).toMatchObject({ selectedId: null, bots: [{ id: "a" }] });
  });

  it("creates, reloads and selects the new bot in place of a selected channel", async () => {
    useBotsStore.setState({ selectedChannelId: "general" });
    const sent = newBotOf({ ...EMPTY_DRAFT, name: "  Cleo ", model: "  ", team: " infra ", instructions: " Help. " });
    expect(sent).toEqual({ name: "Cleo", color: "rose", provider: "claude", model: null, instructions: "Help.", team: "infra" });
    await useBotsStore.getState().create(sent);
    expect(calls.map(([c]) => c)).toEqual(["bots_create", "bots_list"]);
    expect(calls[0][1]).toEqual({ bot: sent });
    expect(useBotsStore.getState()).toMatchObject({ selectedId: "c", selectedChannelId: null, bots: [{ id: "a" }, { id: "b" }, { id: "c" }] });
  });

  it("surfaces the back end's message when a load fails", async () => {
    setInvoke(() => Promise.reject({ kind: "folderAccess", message: "The bots folder cannot be read" }));
    await expect(useBotsStore.getState().load()).rejects.toThrow("The bots folder cannot be read");
  });
});

describe("lists", () => {
  it("orders by team label, unlabelled first, then by name", () => {
    const order = sortedBots([bot("1", "Zed", "ops"), bot("2", "Bea", null), bot("3", "Al", "ops"), bot("4", "Cy", "infra")]).map((b) => b.name);
    expect(order).toEqual(["Bea", "Cy", "Al", "Zed"]);
  });

  it("offers a bot that is in another worktree's team but not one already in this team", () => {
    const members = [
      { worktree: "/w/one", botId: "a" },
      { worktree: "/w/two", botId: "b" },
      { worktree: "/w/one", botId: null },
    ];
    expect(addableBots([bot("b", "Bento"), bot("a", "Ada"), bot("c", "Cleo")], members, "/w/one").map((b) => b.id)).toEqual(["b", "c"]);
  });
});

describe("wizard steps", () => {
  const name = (text: string, team = "") => stepOk(0, { ...EMPTY_DRAFT, name: text, team });
  it.each([
    ["Bento", true],
    ["Ünsal", true],
    // Creation names the folder after the ASCII letters and digits: letters of other scripts alone
    // leave it no name.
    ["ボット", false],
    ["Ωμέγα", false],
    ["٣", false],
    ["ボット 2", true],
    ["   ", false],
    ["!!!", false],
    ["🤖🤖", false],
    ["a".repeat(40), true],
    ["a".repeat(41), false],
    // Creation refuses a name with a hidden character: controls, line and paragraph separators and
    // every bidirectional control; a joiner or white space around the name is not one.
    ...["\0", "\t", "\x07", "\x7f", "\x85", "\x9b", "\u2028", "\u2029", "\u061c", "\u200e", "\u200f", "\u202a", "\u202e", "\u2066", "\u2069"].map(
      (hidden) => [`Ben${hidden}to`, false] as [string, boolean],
    ),
    ["Ben\u200dto", true],
    ["\tBento\n", true],
    // The back end trims U+0085 as white space, where a string's trim keeps it.
    ["Bento\x85", true],
  ])("name %j passes: %s", (text, ok) => {
    expect(name(text)).toBe(ok);
  });

  it("checks the team label, the model length and the instructions", () => {
    expect(name("Bento", "x".repeat(24))).toBe(true);
    expect(name("Bento", "x".repeat(25))).toBe(false);
    expect(stepOk(1, { ...EMPTY_DRAFT, model: "m".repeat(256) })).toBe(true);
    expect(stepOk(1, { ...EMPTY_DRAFT, model: "m".repeat(257) })).toBe(false);
    expect(stepOk(1, { ...EMPTY_DRAFT, provider: "other" })).toBe(false);
    expect(stepOk(2, { ...EMPTY_DRAFT, instructions: "  " })).toBe(false);
    expect(stepOk(2, { ...EMPTY_DRAFT, instructions: "x".repeat(8001) })).toBe(false);
    // Characters, not UTF-16 units: U+1D400 counts once.
    expect(name("Bento", "\u{1D400}".repeat(24))).toBe(true);
    expect(stepOk(2, { ...EMPTY_DRAFT, instructions: "\u{1D400}".repeat(8000) })).toBe(true);
    expect(stepOk(2, { ...EMPTY_DRAFT, instructions: "\u{1D400}".repeat(8001) })).toBe(false);
    expect(stepOk(3, { ...EMPTY_DRAFT, name: "Bento", instructions: "Help." })).toBe(true);
    expect(stepOk(3, { ...EMPTY_DRAFT, name: "Bento" })).toBe(false);
  });

  // Creation refuses a team label or a model that holds a hidden character, as it does a name; the
  // white space it trims at the ends is no such character.
  it.each([
    ["co\x07re", "", 0, false],
    ["co\u202ere", "", 0, false],
    ["co\u2028re", "", 0, false],
    ["core\x85", "", 0, true],
    ["", "claude\x1b-x", 1, false],
    ["", "claude\u2066-x", 1, false],
    ["", "opus\u2028", 1, true],
  ])("team %j, model %j: step %i passes: %s", (team, model, step, ok) => {
    expect(stepOk(step, { ...EMPTY_DRAFT, name: "Bento", team, model })).toBe(ok);
  });
});

describe("avatar shape", () => {
  /** The 32-bit code-point hash, in exact arithmetic. */
  function reference(seed: string) {
    let h = 0n;
    for (const ch of seed) h = (h * 31n + BigInt(ch.codePointAt(0) ?? 0)) % 2n ** 32n;
    return AVATAR_SHAPES[Number(h % 5n)];
  }
  it.each(["", "a", "bento-1a2b", "a-very-long-bot-identifier-that-wraps-many-times", "😀ボット"])("%j", (seed) => {
    expect(avatarShape(seed)).toBe(reference(seed));
  });
});
