import { describe, expect, it } from "vitest";
import type { ServerRule } from "../../bindings/commands";
import { canSaveRule, ruleChanged, ruleSummary, toolNames, toolProblem } from "./mcp-rule-rules";

const saved: ServerRule = { server: "fs", mode: "tools", tools: ["read", "write"] };

describe("MCP approval rule editor", () => {
  it("summarises each mode", () => {
    expect(ruleSummary({ mode: "none", tools: [] })).toBe("Bot default");
    expect(ruleSummary({ mode: "all", tools: [] })).toBe("Every tool");
    expect(ruleSummary({ mode: "tools", tools: ["a"] })).toBe("Ask for 1 tool");
    expect(ruleSummary({ mode: "tools", tools: ["a", "b"] })).toBe("Ask for 2 tools");
  });

  it("reads tool names and their problems", () => {
    expect(toolNames(" write, read\nwrite,,")).toEqual(["write", "read"]);
    expect(toolProblem("")).toBeNull();
    expect(toolProblem(" , ")).toBe("Name at least one tool, or choose another option.");
    expect(toolProblem(Array.from({ length: 65 }, (_, i) => `t${i}`).join(" "))).toBe("Name at most 64 tools.");
    expect(toolProblem(`ok bad/name x ${"y".repeat(129)}`)).toBe(`These are not tool names: bad/name, ${"y".repeat(129)}`);
  });

  it("saves only a changed rule without problems", () => {
    expect(ruleChanged(saved, "tools", "write read read")).toBe(false);
    expect(canSaveRule(saved, "tools", "write read")).toBe(false);
    expect(canSaveRule(saved, "tools", "write")).toBe(true);
    expect(canSaveRule(saved, "tools", "")).toBe(false);
    expect(canSaveRule(saved, "tools", "bad/name")).toBe(false);
    expect(canSaveRule(saved, "all", "")).toBe(true);
  });
});
