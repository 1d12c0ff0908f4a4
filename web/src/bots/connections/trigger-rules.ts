// The rules of the trigger form: the events a source offers, how sources are named, what a kind
// change resets, which fields apply to the chosen events, the skill links of the instructions and
// the configuration that is saved.
import type { ConnectionKind, TriggerConfig, TriggerEventKind, TriggerSource } from "../../bindings/commands";
import { storedRules, utf8Length, validRules } from "./payload-rules";

export const EVENT_LABELS: Record<TriggerEventKind, string> = {
  "github.pull_request.opened": "Pull request opened",
  "github.pull_request.reopened": "Pull request reopened",
  "github.pull_request.synchronize": "Pull request updated",
  "github.pull_request.ready_for_review": "Pull request ready for review",
  "github.workflow_run.failed": "Workflow failed",
  "webhook.received": "Webhook received",
};
export const ALL_EVENTS = Object.keys(EVENT_LABELS) as TriggerEventKind[];
const PULL_REQUEST_EVENTS = ALL_EVENTS.slice(0, 4);
export type SourceKind = "githubEvents" | "generic";

export function kindEvents(kind: ConnectionKind): TriggerEventKind[] {
  if (kind === "githubEvents") return ALL_EVENTS.slice(0, 5);
  if (kind === "generic") return ["webhook.received"];
  return [];
}

export const isPullRequestEvent = (event: TriggerEventKind) => PULL_REQUEST_EVENTS.includes(event);
export const allPullRequest = (events: TriggerEventKind[]) => events.length > 0 && events.every(isPullRequestEvent);
export const branchApplies = (events: TriggerEventKind[]) => events.length > 0 && !events.includes("webhook.received");

export function emptyConfig(): TriggerConfig {
  return {
    name: "",
    sourceId: "",
    events: [],
    targetBranch: null,
    label: null,
    ignoreDrafts: false,
    allowPublish: false,
    checkProfile: null,
    webhookPayload: null,
    instructions: "",
    skill: null,
  };
}

export const offeredSources = (sources: TriggerSource[]) => sources.filter((s) => kindEvents(s.kind).length > 0);

/** The connection kind the form starts with. */
export function initialKind(config: TriggerConfig, sources: TriggerSource[]): SourceKind | null {
  const offered = offeredSources(sources);
  const own = offered.find((s) => s.id === config.sourceId);
  if (own) return own.kind as SourceKind;
  if (config.events.includes("webhook.received")) return "generic";
  if (config.events.length > 0) return "githubEvents";
  const kinds = [...new Set(offered.map((s) => s.kind as SourceKind))];
  return kinds.length === 1 ? kinds[0] : null;
}

/** A configuration reset to a kind's only source, or kept when its source is of that kind. */
export function changeKind(config: TriggerConfig, kind: SourceKind, sources: TriggerSource[]): TriggerConfig {
  const ofKind = offeredSources(sources).filter((s) => s.kind === kind);
  if (ofKind.some((s) => s.id === config.sourceId)) return config;
  return chooseSource(config, ofKind.length === 1 ? ofKind[0] : null);
}

/** A configuration on a newly chosen source, its source-bound fields cleared. */
export function chooseSource(config: TriggerConfig, source: TriggerSource | null): TriggerConfig {
  const events = source ? kindEvents(source.kind) : [];
  return {
    ...config,
    sourceId: source?.id ?? "",
    events: events.length === 1 ? events : [],
    targetBranch: null,
    label: null,
    ignoreDrafts: false,
    allowPublish: false,
    checkProfile: null,
    webhookPayload: null,
  };
}

/** Toggles an event, keeping the table's order and clearing the fields that no longer apply. */
export function toggleEvent(config: TriggerConfig, event: TriggerEventKind): TriggerConfig {
  const chosen = new Set(config.events);
  if (chosen.has(event)) chosen.delete(event);
  else chosen.add(event);
  const events = ALL_EVENTS.filter((e) => chosen.has(e));
  const next = { ...config, events };
  if (!branchApplies(events)) next.targetBranch = null;
  if (!allPullRequest(events)) Object.assign(next, { label: null, ignoreDrafts: false, allowPublish: false, checkProfile: null });
  return next;
}

/** Source labels, extended by an ID ending where labels repeat. */
export function sourceLabels(sources: TriggerSource[]): Map<string, string> {
  const labels = new Map<string, string>();
  for (const source of sources) {
    let label = source.label;
    if (sources.some((o) => o.id !== source.id && o.label === source.label)) {
      const ending = source.id.slice(-8);
      const clash = sources.some((o) => o.id !== source.id && o.id.endsWith(ending));
      label += ` · …${clash ? source.id : ending}`;
    }
    if (!source.active) label += " · Source paused";
    labels.set(source.id, label);
  }
  return labels;
}

export const labelsRepeat = (sources: TriggerSource[]) => new Set(sources.map((s) => s.label)).size < sources.length;

const trimmedOrNull = (text: string | null | undefined) => (text ?? "").trim() || null;

/** The configuration as saved. */
export function normalise(config: TriggerConfig): TriggerConfig {
  const events = [...new Set(config.events)];
  const pr = allPullRequest(events);
  return {
    name: config.name.trim(),
    sourceId: config.sourceId,
    events,
    targetBranch: branchApplies(events) ? trimmedOrNull(config.targetBranch) : null,
    label: pr ? trimmedOrNull(config.label) : null,
    ignoreDrafts: pr ? config.ignoreDrafts : false,
    allowPublish: pr ? (config.allowPublish ?? false) : false,
    checkProfile: pr ? trimmedOrNull(config.checkProfile) : null,
    webhookPayload: events.includes("webhook.received") ? storedRules(config.webhookPayload ?? null) : null,
    instructions: config.instructions.trim(),
    skill: null,
  };
}

export function tooLong(config: TriggerConfig): boolean {
  const over = (text: string | null | undefined, limit: number) => utf8Length(text ?? "") > limit;
  return (
    over(config.name, 64) ||
    over(config.targetBranch, 200) ||
    over(config.label, 120) ||
    over(config.checkProfile, 64) ||
    over(config.instructions, 8192)
  );
}

const SKILL_NAME = /^[a-z0-9-]{1,64}$/;
const TRAILING = /[,.;:!?\])]+$/;

/** The skill names linked in the instructions, without duplicates. */
export function skillLinks(instructions: string): string[] {
  const names: string[] = [];
  for (const raw of instructions.split(/\s+/)) {
    const piece = raw.replace(/^[([]+/, "");
    const prefix = piece.startsWith("skill://") ? "skill://" : piece.startsWith("skil://") ? "skil://" : null;
    if (prefix === null) continue;
    const name = piece.slice(prefix.length).replace(TRAILING, "");
    if (!names.includes(name)) names.push(name);
  }
  return names;
}

export type SkillState = { names: string[] } | "loading" | "failed";

/** The first problem of the instructions' skill links, or null. */
export function skillProblem(instructions: string, skills: SkillState): string | null {
  const names = skillLinks(instructions);
  if (names.some((name) => !SKILL_NAME.test(name))) return "Complete the skill link or remove it from these instructions.";
  if (names.length > 4) return "Use up to four skills in these instructions.";
  if (names.length === 0) return null;
  if (skills === "loading") return "Loading skills…";
  if (skills === "failed") return "Could not load skills. You can still save without a skill.";
  const missing = names.find((name) => !skills.names.includes(name));
  return missing === undefined ? null : `Enable ${missing} on this bot or remove its link.`;
}

/** The instructions an older trigger opens with: its skill linked at the end when it is not yet. */
export function openedInstructions(config: TriggerConfig): string {
  if (!config.skill || skillLinks(config.instructions).includes(config.skill)) return config.instructions;
  return `${config.instructions}\n\nskill://${config.skill}`;
}

/** The token a suggestion would replace: the typed name and where the token starts, or null. */
export function suggestionToken(text: string, caret: number): { start: number; typed: string } | null {
  const before = text.slice(0, caret);
  const match = /(?:^|\s)(skill:\/\/|skil:\/\/|\/)([a-z0-9-]*)$/i.exec(before);
  if (!match) return null;
  const after = text.slice(caret);
  if (/^[a-z0-9-]*\//i.test(after)) return null;
  return { start: caret - match[1].length - match[2].length, typed: match[2] };
}

export function matchingSkills<T extends { name: string; description: string }>(skills: T[], typed: string): T[] {
  const needle = typed.toLowerCase();
  return skills.filter((s) => s.name.toLowerCase().includes(needle) || s.description.toLowerCase().includes(needle));
}

/** The text with the token replaced by the skill's link, and the caret after it. */
export function insertSkill(text: string, caret: number, name: string): { text: string; caret: number } | null {
  const token = suggestionToken(text, caret);
  if (token === null) return null;
  let end = caret;
  while (end < text.length && /[a-z0-9-]/i.test(text[end])) end++;
  const next = text[end];
  const link = `skill://${name}${next === undefined || !/[\s,.;:!?\])]/.test(next) ? " " : ""}`;
  return { text: text.slice(0, token.start) + link + text.slice(end), caret: token.start + link.length };
}

/** Whether the form may save. */
export function canSave(config: TriggerConfig, sources: TriggerSource[], skills: SkillState): boolean {
  const source = sources.find((s) => s.id === config.sourceId);
  if (!config.name.trim() || !config.instructions.trim() || tooLong(config) || !source) return false;
  const offered = kindEvents(source.kind);
  if (config.events.length === 0 || !config.events.every((e) => offered.includes(e))) return false;
  if (config.events.includes("webhook.received") && !validRules(storedRules(config.webhookPayload ?? null))) return false;
  return skillProblem(config.instructions, skills) === null;
}
