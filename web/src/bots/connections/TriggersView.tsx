// The triggers of a bot inside its Configuration dialog: the list, the edit form (source, events,
// payload rules, instructions with skill links, filters and GitHub permissions) and the removal.
// One request runs at a time; every answer replaces the shown view.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ChevronLeft, MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import type { BotTriggerView, TriggerConfig, TriggerRequest, TriggerSource, TriggerView } from "../../bindings/commands";
import { unwrapResult } from "../../bindings/runtime";
import { commands } from "../../ipc/bindings";
import { errorMessage } from "../../ipc/error-message";
import { clippedChange } from "../../lib/characters";
import { buttonClass, destructiveButtonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { ErrorLine } from "../shared/bot-dialogs";
import { BotSwitch } from "../shared/BotSwitch";
import { botsApi } from "../shared/bots-api";
import { useBotCatalog } from "../catalog/BotCatalogViews";
import { PayloadRulesEditor } from "./PayloadRulesEditor";
import { useTriggerRequestStore } from "./trigger-request-store";
import {
  allPullRequest,
  branchApplies,
  canSave,
  changeKind,
  chooseSource,
  emptyConfig,
  EVENT_LABELS,
  initialKind,
  insertSkill,
  kindEvents,
  labelsRepeat,
  matchingSkills,
  normalise,
  offeredSources,
  openedInstructions,
  skillProblem,
  sourceLabels,
  suggestionToken,
  toggleEvent,
  tooLong,
  type SkillState,
  type SourceKind,
} from "./trigger-rules";

const FAILED = "Could not update the trigger.";
// The field holds 64 characters; the saved profile name is also held to 64 UTF-8 bytes.
const PROFILE_CHARS = 64;
const KIND_LABELS: Record<SourceKind, string> = { githubEvents: "GitHub", generic: "Webhook" };
type Skill = { name: string; description: string };
const WHEN_IT_RUNS = "When the event matches, the bot starts a new conversation with these instructions and the event's details.";

type Mode = { view: "list" } | { view: "edit"; id: string | null; sourceId?: string } | { view: "remove"; trigger: TriggerView };

function Heading({ text }: { text: string }) {
  const ref = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    ref.current?.focus();
  }, [text]);
  return (
    <h3 ref={ref} tabIndex={-1} className="text-base font-medium outline-none">
      {text}
    </h3>
  );
}

/** The view's way back; like every control it waits while a request runs. */
function BackButton({ label, disabled, onClick }: { label: string; disabled: boolean; onClick(): void }) {
  return (
    <button type="button" className={`${buttonClass} inline-flex w-fit items-center gap-1`} disabled={disabled} onClick={onClick}>
      <ChevronLeft size={14} aria-hidden />
      {label}
    </button>
  );
}

/** `newForSource`: opens on a new trigger with that connection chosen. */
export function TriggersView({ botId, onBack, newForSource = null }: { botId: string; onBack(): void; newForSource?: string | null }) {
  const [view, setView] = useState<BotTriggerView | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [mode, setMode] = useState<Mode>(newForSource === null ? { view: "list" } : { view: "edit", id: null, sourceId: newForSource });
  const catalog = useBotCatalog(botId);
  const send = async (request: TriggerRequest): Promise<boolean> => {
    if (busy) return false;
    setBusy(true);
    setError(null);
    try {
      setView(await unwrapResult(commands.botsTriggers(botId, request)));
      setLoadError(null);
      if (request.action !== "list") useTriggerRequestStore.getState().changed();
      return true;
    } catch (e) {
      if (request.action === "list") setLoadError(errorMessage(e) || "Could not load triggers.");
      else setError(errorMessage(e) || FAILED);
      return false;
    } finally {
      setBusy(false);
    }
  };
  useEffect(() => {
    void send({ action: "list" });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [botId]);

  const commentRepos = (catalog.view?.accounts ?? []).filter((a) => a.officialGithub).flatMap((a) => a.grants.filter((g) => g.canComment).map((g) => g.label.toLowerCase()));
  if (mode.view === "edit" && view) {
    const trigger = mode.id === null ? null : (view.triggers.find((t) => t.id === mode.id) ?? null);
    return (
      <TriggerForm
        botId={botId}
        trigger={trigger}
        initialSource={mode.id === null ? (view.sources.find((source) => source.id === mode.sourceId) ?? null) : null}
        sources={view.sources}
        commentRepos={commentRepos}
        busy={busy}
        error={error}
        onCancel={() => {
          setError(null);
          setMode({ view: "list" });
        }}
        onSave={async (config) => {
          if (await send({ action: "save", id: mode.id, config })) setMode({ view: "list" });
        }}
      />
    );
  }
  if (mode.view === "remove") {
    return (
      <div className="flex flex-col gap-3">
        <BackButton label="Back to triggers" disabled={busy} onClick={() => setMode({ view: "list" })} />
        <Heading text="Remove this trigger?" />
        <p className="text-muted-foreground">“{mode.trigger.config.name}” will no longer start runs. This does not remove its webhook or past conversations.</p>
        <ErrorLine error={error} />
        <div className="flex justify-end gap-2">
          <button type="button" className={buttonClass} disabled={busy} onClick={() => setMode({ view: "list" })}>
            Cancel
          </button>
          <button
            type="button"
            className={destructiveButtonClass}
            disabled={busy}
            onClick={async () => {
              if (await send({ action: "remove", id: mode.trigger.id })) setMode({ view: "list" });
            }}
          >
            Remove trigger
          </button>
        </div>
      </div>
    );
  }
  const sources = view ? offeredSources(view.sources) : [];
  const labels = sourceLabels(sources);
  const summaryOf = (trigger: TriggerView) => {
    const config = trigger.config;
    const source = sources.find((s) => s.id === config.sourceId);
    const parts = [source ? (labels.get(source.id) ?? source.label) : "Source unavailable", ...config.events.map((e) => EVENT_LABELS[e])];
    const officialComments = source !== undefined && commentRepos.includes(source.label.toLowerCase()) && config.events.some((e) => allPullRequest([e]));
    if (config.allowPublish || officialComments) parts.push("GitHub review comments allowed");
    if (config.checkProfile) parts.push(`Test profile: ${config.checkProfile}`);
    return parts.join(" · ");
  };
  return (
    <div className="flex flex-col gap-3">
      <BackButton label="Back to configuration" disabled={busy} onClick={onBack} />
      <Heading text="Triggers" />
      <p className="text-muted-foreground">Choose when this bot wakes up and what it should do.</p>
      {view === null && !loadError && <p className="text-muted-foreground">Loading triggers…</p>}
      {loadError && (
        <div role="alert" className="flex items-center gap-2">
          {loadError}
          <button type="button" className={buttonClass} disabled={busy} onClick={() => void send({ action: "list" })}>
            Retry
          </button>
        </div>
      )}
      {view?.projectionCleanupPending && <p role="status">A webhook rule was stopped. Vesk will retry removing its old field settings from the relay.</p>}
      <ErrorLine error={error} />
      {view && view.triggers.length === 0 && (
        <div className="flex flex-col gap-2">
          <p className="font-medium">No triggers yet.</p>
          <p className="text-muted-foreground">{sources.length > 0 ? "Start with an event and write what the bot should do." : "Add a signed webhook or GitHub event webhook under Connections first."}</p>
          {sources.length > 0 && (
            <button type="button" className={`${primaryButtonClass} w-fit`} disabled={busy} onClick={() => setMode({ view: "edit", id: null })}>
              New trigger
            </button>
          )}
        </div>
      )}
      {view && view.triggers.length > 0 && (
        <>
          <div className="flex items-center gap-2">
            <span className="text-muted-foreground">{view.triggers.length === 1 ? "1 trigger" : `${view.triggers.length} triggers`}</span>
            <button type="button" className={`${primaryButtonClass} ml-auto`} disabled={busy || sources.length === 0} onClick={() => setMode({ view: "edit", id: null })}>
              New trigger
            </button>
          </div>
          <ul className="flex flex-col gap-1">
            {view.triggers.map((trigger) => {
              const source = sources.find((s) => s.id === trigger.config.sourceId);
              const canEnable = trigger.enabled || (source?.active ?? false);
              return (
                <li key={trigger.id} className="flex items-center gap-2 rounded-md border border-hairline px-2 py-1.5">
                  <button type="button" aria-label={`Edit trigger: ${trigger.config.name}`} className="flex min-w-0 flex-1 flex-col text-left" disabled={busy} onClick={() => setMode({ view: "edit", id: trigger.id })}>
                    <span className="font-medium">{trigger.config.name}</span>
                    <span className="truncate text-meta text-muted-foreground">{summaryOf(trigger)}</span>
                  </button>
                  <span className="flex items-center gap-1 text-meta text-muted-foreground">
                    <span aria-hidden className={`inline-block size-2 rounded-full ${trigger.enabled ? "bg-emerald-500" : "bg-muted-foreground"}`} />
                    {trigger.enabled ? "Enabled" : "Paused"}
                  </span>
                  <BotSwitch
                    label={trigger.enabled ? "Pause trigger" : "Enable trigger"}
                    checked={trigger.enabled}
                    disabled={busy || !canEnable}
                    onChange={(enabled) => void send({ action: "enable", id: trigger.id, enabled })}
                  />
                  <DropdownMenu.Root>
                    <DropdownMenu.Trigger aria-label="Trigger actions" disabled={busy} className="rounded p-1 hover:bg-accent">
                      <MoreHorizontal size={14} aria-hidden />
                    </DropdownMenu.Trigger>
                    <DropdownMenu.Portal>
                      <DropdownMenu.Content className="z-50 rounded-md border bg-popover p-1 text-popover-foreground shadow-md">
                        <DropdownMenu.Item className="cursor-default rounded px-2 py-1 text-destructive outline-none data-[highlighted]:bg-accent" onSelect={() => setMode({ view: "remove", trigger })}>
                          Remove trigger
                        </DropdownMenu.Item>
                      </DropdownMenu.Content>
                    </DropdownMenu.Portal>
                  </DropdownMenu.Root>
                </li>
              );
            })}
          </ul>
          {sources.length === 0 && <p className="text-muted-foreground">Add a signed webhook or GitHub event webhook under Connections first.</p>}
          {sources.length > 0 && sources.every((s) => !s.active) && <p className="text-muted-foreground">All available sources are paused. Enable a source under Connections before enabling a trigger.</p>}
        </>
      )}
    </div>
  );
}

type FormProps = {
  botId: string;
  trigger: TriggerView | null;
  /** For a new trigger: the connection it starts on. */
  initialSource?: TriggerSource | null;
  sources: TriggerSource[];
  commentRepos: string[];
  busy: boolean;
  error: string | null;
  onCancel(): void;
  onSave(config: TriggerConfig): void;
};

function useEnabledSkills(botId: string): { state: SkillState; skills: Skill[] | "loading" | "failed" } {
  const [skills, setSkills] = useState<Skill[] | "loading" | "failed">("loading");
  useEffect(() => {
    botsApi.skillsInventory(botId).then(
      (all) => setSkills(all.filter((s) => s.enabled).map(({ name, description }) => ({ name, description }))),
      () => setSkills("failed"),
    );
  }, [botId]);
  return { state: typeof skills === "string" ? skills : { names: skills.map((s) => s.name) }, skills };
}

function TriggerForm({ botId, trigger, initialSource = null, sources, commentRepos, busy, error, onCancel, onSave }: FormProps) {
  const [config, setConfig] = useState<TriggerConfig>(() =>
    trigger ? { ...trigger.config, instructions: openedInstructions(trigger.config) } : initialSource ? chooseSource(emptyConfig(), initialSource) : emptyConfig(),
  );
  const offered = offeredSources(sources);
  const [kind, setKind] = useState<SourceKind | null>(() => initialKind(config, sources));
  const skills = useEnabledSkills(botId);
  const labels = sourceLabels(offered);
  const ofKind = offered.filter((s) => s.kind === kind);
  const source = offered.find((s) => s.id === config.sourceId) ?? null;
  const kinds = (["githubEvents", "generic"] as SourceKind[]).filter((k) => offered.some((s) => s.kind === k));
  const problem = skillProblem(config.instructions, skills.state);
  const long = tooLong(config);
  const pr = allPullRequest(config.events);
  const officialComments = source !== null && commentRepos.includes(source.label.toLowerCase());
  const submit = () => {
    if (!busy && canSave(config, sources, skills.state)) onSave(normalise(config));
  };
  return (
    <form
      className="flex flex-col gap-3"
      onSubmit={(e) => {
        e.preventDefault();
        submit();
      }}
    >
      <BackButton label="Back to triggers" disabled={busy} onClick={onCancel} />
      <Heading text={trigger ? "Edit trigger" : "New trigger"} />
      <p className="text-muted-foreground">{trigger ? "Saving changes pauses this trigger until you enable it again." : "New triggers stay paused until you enable them."}</p>
      <fieldset disabled={busy} className="flex flex-col gap-3">
        <div className="flex gap-2">
          <label className="flex flex-1 flex-col gap-1">
            <span className="font-medium">Name</span>
            <input value={config.name} placeholder="e.g. Triage a support event" onChange={(e) => setConfig({ ...config, name: e.target.value })} className={inputClass} />
          </label>
          <label className="flex flex-1 flex-col gap-1">
            <span className="font-medium">Connection</span>
            <select
              value={kind ?? ""}
              onChange={(e) => {
                const next = e.target.value as SourceKind;
                setKind(next);
                setConfig(changeKind(config, next, sources));
              }}
              className={inputClass}
            >
              <option value="" disabled>
                Choose a connection
              </option>
              {kinds.map((k) => (
                <option key={k} value={k}>
                  {KIND_LABELS[k]}
                </option>
              ))}
            </select>
          </label>
        </div>
        {kind !== null && (
          <div className="flex flex-col gap-1">
            {ofKind.length > 1 && (
              <label className="flex flex-col gap-1">
                <span className="font-medium">Event source</span>
                <select value={source?.id ?? ""} onChange={(e) => setConfig(chooseSource(config, ofKind.find((s) => s.id === e.target.value) ?? null))} className={inputClass}>
                  <option value="" disabled>
                    Choose a source
                  </option>
                  {ofKind.map((s) => (
                    <option key={s.id} value={s.id}>
                      {labels.get(s.id)}
                    </option>
                  ))}
                </select>
                {labelsRepeat(ofKind) && <span className="text-meta text-muted-foreground">Match the ID ending to the webhook URL in Connections.</span>}
              </label>
            )}
            {ofKind.length === 1 &&
              (source ? (
                <p>Source: {labels.get(source.id)}</p>
              ) : (
                <button type="button" className={`${buttonClass} w-fit`} onClick={() => setConfig(chooseSource(config, ofKind[0]))}>
                  Use {labels.get(ofKind[0].id)}
                </button>
              ))}
            {ofKind.length === 0 && <p className="text-muted-foreground">{kind === "githubEvents" ? "Add a GitHub event webhook under Connections first." : "Add a signed webhook under Connections first."}</p>}
            {config.sourceId !== "" && source === null && <p className="text-destructive">The previous source is no longer connected.</p>}
            {source && !source.active && <p className="text-muted-foreground">Enable this source under Connections before enabling the trigger.</p>}
          </div>
        )}
        {source && (
          <section className="flex flex-col gap-1">
            <h4 className="font-medium">
              Events <span className="text-meta font-normal text-muted-foreground">{config.events.length > 0 ? `${config.events.length} selected` : "Select at least one event."}</span>
            </h4>
            <div className="flex flex-wrap gap-1">
              {kindEvents(source.kind).map((event) => (
                <button key={event} type="button" aria-pressed={config.events.includes(event)} className={`${buttonClass} aria-pressed:bg-accent`} onClick={() => setConfig(toggleEvent(config, event))}>
                  {EVENT_LABELS[event]}
                </button>
              ))}
            </div>
          </section>
        )}
        {source?.kind === "generic" && <PayloadRulesEditor rules={config.webhookPayload ?? null} deliveryFields={source.lastDeliveryFields ?? []} disabled={busy} onChange={(webhookPayload) => setConfig({ ...config, webhookPayload })} />}
        <section className="flex flex-col gap-1">
          <h4 className="font-medium">When it runs</h4>
          <p className="text-meta text-muted-foreground">{WHEN_IT_RUNS}</p>
          <SkillInstructions value={config.instructions} skills={skills.skills} onChange={(instructions) => setConfig({ ...config, instructions })} />
          {problem && <p className={problem === "Loading skills…" ? "text-muted-foreground" : "text-destructive"}>{problem}</p>}
        </section>
        {branchApplies(config.events) && (
          <details className="rounded-md border border-hairline p-2">
            <summary className="cursor-pointer font-medium">
              Optional filters{" "}
              <span className="text-meta font-normal text-muted-foreground">{[config.targetBranch?.trim(), pr ? config.label?.trim() : null, pr && config.ignoreDrafts ? "No drafts" : null].filter(Boolean).join(" · ") || "None"}</span>
            </summary>
            <div className="mt-2 flex flex-col gap-2">
              <label className="flex flex-col gap-1">
                <span className="font-medium">Branch</span>
                <input value={config.targetBranch ?? ""} placeholder="e.g. main" onChange={(e) => setConfig({ ...config, targetBranch: e.target.value })} className={inputClass} />
              </label>
              {pr && (
                <label className="flex flex-col gap-1">
                  <span className="font-medium">Pull request label</span>
                  <input value={config.label ?? ""} placeholder="e.g. needs-review" onChange={(e) => setConfig({ ...config, label: e.target.value })} className={inputClass} />
                </label>
              )}
              <p className="text-meta text-muted-foreground">PR target branch or workflow branch.</p>
              {pr && (
                <label className="flex items-center gap-2">
                  <input type="checkbox" role="switch" checked={config.ignoreDrafts} onChange={(e) => setConfig({ ...config, ignoreDrafts: e.target.checked })} />
                  Ignore draft pull requests
                </label>
              )}
            </div>
          </details>
        )}
        {pr && (
          <details className="rounded-md border border-hairline p-2">
            <summary className="cursor-pointer font-medium">
              GitHub permissions{" "}
              <span className="text-meta font-normal text-muted-foreground">
                {(() => {
                  const n = (config.allowPublish ? 1 : 0) + (config.checkProfile?.trim() ? 1 : 0);
                  return n === 0 ? "Read only" : n === 1 ? "1 enabled" : `${n} enabled`;
                })()}
              </span>
            </summary>
            <div className="mt-2 flex flex-col gap-2">
              {officialComments ? (
                <p className="text-muted-foreground">The GitHub connection already allows review comments in this repository. To post one, ask for it in the trigger instructions.</p>
              ) : (
                <label className="flex flex-col gap-1">
                  <span className="flex items-center gap-2">
                    <input type="checkbox" role="switch" checked={config.allowPublish ?? false} onChange={(e) => setConfig({ ...config, allowPublish: e.target.checked })} />
                    Allow GitHub review comments
                  </span>
                  <span className="text-meta text-muted-foreground">Requires a GitHub App with review access. The bot cannot approve or merge.</span>
                </label>
              )}
              <label className="flex flex-col gap-1">
                <span className="font-medium">Isolated test profile</span>
                <input value={config.checkProfile ?? ""} placeholder="e.g. review-tests" onChange={clippedChange(PROFILE_CHARS, (checkProfile) => setConfig({ ...config, checkProfile }))} className={inputClass} />
                <span className="text-meta text-muted-foreground">Use a profile configured on this host. Leave blank to disable tests.</span>
              </label>
            </div>
          </details>
        )}
      </fieldset>
      {long && <p className="text-destructive">Shorten the name, filters, test profile name, or instructions before saving.</p>}
      <ErrorLine error={error} />
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} disabled={busy} onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className={primaryButtonClass} disabled={busy || !canSave(config, sources, skills.state)}>
          {trigger ? "Save trigger" : "Save"}
        </button>
      </div>
    </form>
  );
}

/** The instructions field with the "Enabled skills" suggestions of skill links. */
function SkillInstructions({ value, skills, onChange }: { value: string; skills: Skill[] | "loading" | "failed"; onChange(text: string): void }) {
  const field = useRef<HTMLTextAreaElement>(null);
  const [caret, setCaret] = useState<number | null>(null);
  const [closedAt, setClosedAt] = useState<number | null>(null);
  const [active, setActive] = useState(0);
  const token = caret === null ? null : suggestionToken(value, caret);
  const open = token !== null && closedAt !== caret;
  const matches = Array.isArray(skills) && token ? matchingSkills(skills, token.typed) : [];
  const track = () => {
    const el = field.current;
    if (!el) return;
    setCaret(el.selectionStart === el.selectionEnd ? el.selectionStart : null);
  };
  const insert = (name: string) => {
    if (caret === null) return;
    const next = insertSkill(value, caret, name);
    if (!next) return;
    onChange(next.text);
    setCaret(next.caret);
    requestAnimationFrame(() => field.current?.setSelectionRange(next.caret, next.caret));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!open) return;
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      setClosedAt(caret);
    } else if (matches.length > 0 && (event.key === "ArrowDown" || event.key === "ArrowUp")) {
      event.preventDefault();
      setActive((i) => (i + (event.key === "ArrowDown" ? 1 : matches.length - 1)) % matches.length);
    } else if (matches.length > 0 && event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      insert(matches[Math.min(active, matches.length - 1)].name);
    }
  };
  const empty = skills === "failed" ? "Could not load skills. You can still save without a skill." : skills === "loading" ? "Loading skills…" : skills.length === 0 ? "This bot has no enabled skills." : "No matching skills.";
  return (
    <div className="relative flex flex-col gap-1" data-suggestions-open={open || undefined}>
      <label htmlFor="trigger-instructions" className="font-medium">
        Instructions
      </label>
      <textarea
        id="trigger-instructions"
        ref={field}
        rows={3}
        value={value}
        placeholder="Tell the bot what to do when this event matches."
        onChange={(e) => {
          onChange(e.target.value);
          setActive(0);
          requestAnimationFrame(track);
        }}
        onSelect={track}
        onKeyDown={onKeyDown}
        className={`${inputClass} h-auto min-h-[4.5rem] py-1`}
      />
      <span className="text-meta text-muted-foreground">Type / or skill:// to insert a skill.</span>
      {open && (
        <div role="listbox" aria-label="Enabled skills" className="rounded-md border bg-popover p-1 shadow-md">
          {matches.length === 0 && <p className="px-2 py-1 text-muted-foreground">{empty}</p>}
          {matches.map((skill, i) => (
            <div
              key={skill.name}
              role="option"
              aria-selected={i === active}
              className="cursor-default rounded px-2 py-1 aria-selected:bg-accent"
              onPointerMove={() => setActive(i)}
              onMouseDown={(e) => {
                e.preventDefault();
                insert(skill.name);
              }}
            >
              <span className="font-medium">{skill.name}</span> <span className="text-meta text-muted-foreground">{skill.description}</span>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
