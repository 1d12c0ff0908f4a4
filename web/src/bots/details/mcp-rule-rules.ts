// The rules of the MCP approval rule editor: the summary of a rule, the tool names typed into
// "Tools to ask about", their problems, and whether the edited rule differs from the saved one.
import type { RuleMode, ServerRule } from "../../bindings/commands";

const TOOL = /^[A-Za-z0-9_.-]{1,128}$/;

export function ruleSummary(rule: Pick<ServerRule, "mode" | "tools">): string {
  if (rule.mode === "none") return "Bot default";
  if (rule.mode === "all") return "Every tool";
  return rule.tools.length === 1 ? "Ask for 1 tool" : `Ask for ${rule.tools.length} tools`;
}

/** The names of the field: split at white space and commas, empty pieces dropped, duplicates removed. */
export function toolNames(text: string): string[] {
  return [...new Set(text.split(/[\s,]+/).filter((name) => name !== ""))];
}

/** What blocks saving a "tools" rule; none once the field is empty (nothing shown yet) or valid. */
export function toolProblem(text: string): string | null {
  if (text === "") return null;
  const names = toolNames(text);
  if (names.length === 0) return "Name at least one tool, or choose another option.";
  if (names.length > 64) return "Name at most 64 tools.";
  const bad = names.filter((name) => !TOOL.test(name));
  if (bad.length > 0) return `These are not tool names: ${bad.join(", ")}`;
  return null;
}

export function ruleChanged(saved: ServerRule, mode: RuleMode, text: string): boolean {
  if (mode !== saved.mode) return true;
  if (mode !== "tools") return false;
  const names = new Set(toolNames(text));
  return names.size !== saved.tools.length || saved.tools.some((name) => !names.has(name));
}

export function canSaveRule(saved: ServerRule, mode: RuleMode, text: string): boolean {
  if (!ruleChanged(saved, mode, text)) return false;
  return mode !== "tools" || (toolNames(text).length > 0 && toolProblem(text) === null);
}
