// The searchable settings of plan limits, bots, updates and performance capture, with their badges.
import { describe, expect, it } from "vitest";
import type { AppConfig } from "../ipc/types";
import { valueBadge } from "./badges";
import { searchSettings } from "./search";
import { routeForTarget, SEARCH_INDEX, SEARCH_LABELS, DEFAULT_ROUTE } from "./sections";

const ids = (query: string) => searchSettings(query, SEARCH_INDEX, SEARCH_LABELS, false).map((e) => e.id);

describe("search entries of plan limits, bots, updates and performance capture", () => {
  it.each([
    ["cota", ["usage-visible"]],
    ["limite", ["usage-visible", "usage-warn-at", "usage-critical-at"]],
    ["porcentagem", ["usage-display"]],
    ["Footer layout", ["usage-layout"]],
    ["atualizacao versao", ["updates-automatic"]],
    ["Check automatically", ["updates-automatic"]],
    ["travamento", ["settings-performance"]],
    ["performance capture", ["settings-performance"]],
    ["memoria", ["bots-memory-capture"]],
    ["chatgpt conta", ["bots-chatgpt-enabled"]],
    ["teb", ["bots-decider-enabled"]],
    ["bots accounts routing", ["bots-decider-enabled"]],
  ])("%j finds %j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });

  it("routes the entries and the Updates target to their places", () => {
    expect(SEARCH_INDEX.find((e) => e.id === "usage-warn-at")).toMatchObject({ section: "agents", tab: "limits" });
    expect(routeForTarget("updates", DEFAULT_ROUTE)).toEqual({ section: "updates", tab: null });
    expect(routeForTarget("bots", DEFAULT_ROUTE)).toEqual({ section: "bots", tab: null });
    expect(SEARCH_INDEX.find((e) => e.id === "bots-memory-capture")).toMatchObject({ section: "bots", tab: null });
  });

  it.each([
    ["usage-visible", "On"],
    ["usage-show-names", "Off"],
    ["usage-display", "Left"],
    ["usage-layout", "Detailed"],
    ["usage-warn-at", "70%"],
    ["usage-critical-at", "95%"],
    ["updates-automatic", "Off"],
    ["settings-performance", "On"],
    ["bots-chatgpt-enabled", "On"],
    ["bots-memory-capture", "Off"],
    ["bots-decider-enabled", "Off"],
  ])("%s shows %j", (id, badge) => {
    const config = {
      usage: { visible: true, providers: ["claude"], showNames: false, display: "remaining", layout: "detailed", warnAt: 70, criticalAt: 95 },
      updates: { checkAutomatically: false },
      performance: { enabled: true },
      bots: { chatgpt: { enabled: true }, memory: { capture: false }, decider: { enabled: false } },
    } as unknown as AppConfig;
    expect(valueBadge(id, config)).toBe(badge);
  });
});
