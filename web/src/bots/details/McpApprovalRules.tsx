// The "MCP approvals" tab: one collapsible row per MCP server of the bot with its approval rule,
// edited and saved one server at a time.
import { useCallback, useEffect, useState } from "react";
import type { RuleMode, ServerRule } from "../../bindings/commands";
import { errorMessage } from "../../ipc/error-message";
import { botsApi } from "../shared/bots-api";
import { botsCopy } from "../shared/bots-copy";
import { canSaveRule, ruleChanged, ruleSummary, toolNames, toolProblem } from "./mcp-rule-rules";
import type { Section } from "./one-at-a-time";

const MAX_OFFERED_TOOLS = 8;

const copy = {
  loading: "Loading tool approvals…",
  loadFailed: "Could not load the approval rules",
  retry: "Retry",
  hint: "Choose when each MCP server should ask you.",
  askBefore: "Ask before running",
  modes: { none: "Bot default", all: "Every tool", tools: "Selected tools" } as Record<RuleMode, string>,
  toolsField: "Tools to ask about",
  toolsPlaceholder: "e.g. create_issue, send_message",
  reset: "Reset",
  save: "Save rule",
  saving: "Saving…",
  saveFailed: "Could not save the rule. Try again.",
  suggestions: "Tools found in the connection test",
  singleTitle: "Tool approval",
  serverGone: "This server is no longer configured.",
};

function RuleEditor({ rule, locked, onSave, suggestions = [] }: { rule: ServerRule; locked: boolean; onSave(mode: RuleMode, tools: string[]): Promise<void>; suggestions?: string[] }) {
  const [mode, setMode] = useState<RuleMode>(rule.mode);
  const [text, setText] = useState(rule.tools.join(", "));
  const [saving, setSaving] = useState(false);
  const [failed, setFailed] = useState(false);
  const problem = mode === "tools" ? toolProblem(text) : null;
  // The tested tools not yet listed, a few at a time.
  const listed = toolNames(text);
  const offered = suggestions.filter((tool) => !listed.includes(tool)).slice(0, MAX_OFFERED_TOOLS);
  const save = async () => {
    setSaving(true);
    setFailed(false);
    try {
      await onSave(mode, mode === "tools" ? toolNames(text) : []);
    } catch {
      setFailed(true);
    } finally {
      setSaving(false);
    }
  };
  return (
    <div className="flex flex-col gap-2 pt-2">
      <label className="flex flex-col gap-1">
        <span>{copy.askBefore}</span>
        <select value={mode} disabled={locked} onChange={(e) => setMode(e.target.value as RuleMode)} className="rounded-md border border-hairline px-2 py-1">
          {(["none", "all", "tools"] as RuleMode[]).map((m) => (
            <option key={m} value={m}>
              {copy.modes[m]}
            </option>
          ))}
        </select>
      </label>
      {mode === "tools" && (
        <label className="flex flex-col gap-1">
          <span>{copy.toolsField}</span>
          <input value={text} disabled={locked} placeholder={copy.toolsPlaceholder} onChange={(e) => setText(e.target.value)} className="rounded-md border border-hairline px-2 py-1" />
        </label>
      )}
      {mode === "tools" && offered.length > 0 && (
        <div role="group" aria-label={copy.suggestions} className="flex flex-wrap gap-1">
          {offered.map((tool) => (
            <button
              key={tool}
              type="button"
              disabled={locked}
              onClick={() => setText([...toolNames(text), tool].join(", "))}
              className="rounded-md border border-hairline px-2 py-0.5 font-mono text-meta"
            >
              {tool}
            </button>
          ))}
        </div>
      )}
      {problem !== null && <p className="text-meta text-destructive">{problem}</p>}
      {failed && <p role="alert" className="text-meta text-destructive">{copy.saveFailed}</p>}
      <div className="flex gap-2">
        {ruleChanged(rule, mode, text) && (
          <button type="button" disabled={locked} onClick={() => { setMode(rule.mode); setText(rule.tools.join(", ")); }} className="rounded-md border border-hairline px-2 py-1">
            {copy.reset}
          </button>
        )}
        <button type="button" disabled={locked || !canSaveRule(rule, mode, text)} onClick={() => void save()} className="rounded-md border border-hairline px-2 py-1">
          {saving ? copy.saving : copy.save}
        </button>
      </div>
    </div>
  );
}

/** The approval rule of one server, as its dialog shows it; a connected test's tools are offered.
 * The dialog's other operations and the rule's save run one at a time through `section`. */
export function McpServerRule(props: { bot: string; server: string; suggestions: string[]; section?: Section }) {
  return <RuleRows {...props} />;
}

export function McpApprovalRules({ bot }: { bot: string }) {
  return <RuleRows bot={bot} />;
}

/** The rules of every server of the bot, or only of `server` (titled "Tool approval"). */
function RuleRows({ bot, server, suggestions, section }: { bot: string; server?: string; suggestions?: string[]; section?: Section }) {
  const [rules, setRules] = useState<ServerRule[] | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [open, setOpen] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const read = useCallback(() => {
    setFailed(null);
    botsApi.mcpRules(bot).then(setRules, (error) => setFailed(errorMessage(error)));
  }, [bot]);
  useEffect(read, [read]);

  if (failed !== null)
    return (
      <div role="alert" className="flex flex-col gap-2">
        <p>{copy.loadFailed}</p>
        <button type="button" onClick={read} className="self-start rounded-md border border-hairline px-2 py-1">
          {copy.retry}
        </button>
      </div>
    );
  if (rules === null) return <p className="text-muted-foreground">{copy.loading}</p>;
  const shown = server === undefined ? rules : rules.filter((r) => r.server === server);
  if (shown.length === 0) return <p className="text-muted-foreground">{server === undefined ? botsCopy.tools.noMcpServers : copy.serverGone}</p>;
  const save = async (name: string, mode: RuleMode, tools: string[]) => {
    setSaving(true);
    try {
      const write = async () => setRules(await botsApi.mcpSetRule(bot, name, mode, tools));
      await (section ? section.run(write) : write());
    } finally {
      setSaving(false);
    }
  };
  const locked = saving || (section?.busy ?? false);
  return (
    <div className="flex flex-col gap-2">
      {server === undefined && <p className="text-muted-foreground">{copy.hint}</p>}
      {shown.map((rule) => {
        const title = server === undefined ? rule.server : copy.singleTitle;
        return (
          <section key={rule.server} aria-label={title} className="rounded-md border border-hairline p-2">
            <button type="button" aria-expanded={open === rule.server} disabled={locked} onClick={() => setOpen(open === rule.server ? null : rule.server)} className="flex w-full justify-between">
              <span>{title}</span>
              <span className="text-muted-foreground">{ruleSummary(rule)}</span>
            </button>
            {open === rule.server && <RuleEditor key={JSON.stringify(rule)} rule={rule} locked={locked} onSave={(mode, tools) => save(rule.server, mode, tools)} suggestions={suggestions} />}
          </section>
        );
      })}
    </div>
  );
}
