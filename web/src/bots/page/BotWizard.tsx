// "Create a bot": four steps (name and colour, engine and model, instructions, review); the bot is
// created only on the last one. Closing the dialog discards the draft.
import { useId, useRef, useState, type FormEvent } from "react";
import { uiCopy } from "../../lib/ui-copy";
import { errorMessage } from "../../ipc/error-message";
import { useDialogStore } from "../../stores/dialog-store";
import { buttonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotAvatar } from "../shared/BotAvatar";
import { BotDialog, ErrorLine, FieldProblem } from "../shared/bot-dialogs";
import { botsCopy, colourLabel, COLOURS, providerLabel } from "../shared/bots-copy";
import { useBotsStore } from "./bots-store";
import { EnginePicker, ModelPicker, useModelCatalog } from "./EnginePicker";
import { breaksNameRule, EMPTY_DRAFT, INSTRUCTIONS_MAX, NAME_MAX, newBotOf, stepOk, TEAM_MAX, type Draft } from "./wizard-rules";
import { clippedChange } from "../../lib/characters";

const c = botsCopy.wizard;

function Heading({ title, text }: { title: string; text: string }) {
  return (
    <div className="flex flex-col gap-1">
      <h3 className="font-medium">{title}</h3>
      <p className="text-muted-foreground">{text}</p>
    </div>
  );
}

type StepProps = { draft: Draft; change(patch: Partial<Draft>): void; disabled: boolean };

function NameStep({ draft, change }: StepProps) {
  const problemId = useId();
  const problem = breaksNameRule(draft.name) ? botsCopy.nameRules.bot : null;
  return (
    <>
      <Heading title={c.nameHeading} text={c.nameText} />
      <div className="flex items-center gap-3">
        <BotAvatar name={draft.name || c.namePlaceholder} seed={draft.name || c.namePlaceholder} color={draft.color} size="lg" />
        <span className="truncate text-base font-medium">{draft.name.trim() || c.namePlaceholder}</span>
      </div>
      <label className="flex flex-col gap-1">
        <span>{c.name}</span>
        <input autoFocus value={draft.name} placeholder={c.namePlaceholder} onChange={clippedChange(NAME_MAX, (name) => change({ name }))}
          aria-invalid={problem !== null || undefined} aria-describedby={problem !== null ? problemId : undefined} className={inputClass} />
      </label>
      <FieldProblem id={problemId} problem={problem} />
      <label className="flex flex-col gap-1">
        <span>{c.team}</span>
        <input value={draft.team} placeholder={c.teamPlaceholder} onChange={clippedChange(TEAM_MAX, (team) => change({ team }))} className={inputClass} />
      </label>
      <fieldset className="flex flex-col gap-1">
        <legend>{c.colour}</legend>
        <div className="flex flex-wrap gap-2">
          {COLOURS.map((colour) => (
            <button
              key={colour.id}
              type="button"
              aria-label={colour.label}
              title={colour.label}
              aria-pressed={draft.color === colour.id}
              onClick={() => change({ color: colour.id })}
              style={{ background: `var(--bot-${colour.id})` }}
              className={`size-6 rounded-full ${draft.color === colour.id ? "ring-2 ring-ring ring-offset-2 ring-offset-popover" : ""}`}
            />
          ))}
        </div>
      </fieldset>
    </>
  );
}

function EngineStep({ draft, change, disabled }: StepProps) {
  const { catalog, refresh } = useModelCatalog(draft.provider);
  return (
    <>
      <Heading title={c.engineHeading} text={c.engineText} />
      <EnginePicker provider={draft.provider} disabled={disabled} onChange={(provider) => change({ provider, model: "" })} />
      <ModelPicker provider={draft.provider} model={draft.model} disabled={disabled} catalog={catalog} onRefresh={() => void refresh()} onChange={(model) => change({ model })} />
    </>
  );
}

function InstructionsStep({ draft, change }: StepProps) {
  return (
    <>
      <Heading title={c.instructionsHeading} text={c.instructionsText} />
      <label className="flex flex-col gap-1">
        <span>{c.instructions}</span>
        <textarea
          autoFocus
          rows={8}
          value={draft.instructions}
          placeholder={c.instructionsPlaceholder}
          onChange={clippedChange(INSTRUCTIONS_MAX, (instructions) => change({ instructions }))}
          aria-describedby="bot-instructions-hint"
          className={`${inputClass} h-auto py-1`}
        />
      </label>
      <p id="bot-instructions-hint" className="text-meta text-muted-foreground">
        {c.instructionsHint}
      </p>
    </>
  );
}

function ReviewStep({ draft }: StepProps) {
  const rows: [string, string][] = [
    [c.name, draft.name.trim()],
    [c.colour, colourLabel(draft.color)],
    [c.engine, providerLabel(draft.provider)],
    [c.model, draft.model.trim() || botsCopy.engine.engineDefault],
  ];
  return (
    <>
      <Heading title={c.reviewHeading} text={c.reviewText} />
      <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-muted-foreground">{label}</dt>
            <dd className="min-w-0 truncate">{value}</dd>
          </div>
        ))}
        <dt className="text-muted-foreground">{c.instructions}</dt>
        <dd className="max-h-40 overflow-y-auto whitespace-pre-wrap">{draft.instructions.trim()}</dd>
      </dl>
    </>
  );
}

const STEPS = [NameStep, EngineStep, InstructionsStep, ReviewStep];

const shown = (selector: string) =>
  Array.from(document.querySelectorAll<HTMLElement>(selector)).find((element) => element.getClientRects().length > 0) ?? null;
const COMPOSER = "main [data-composer]:not(:disabled)";
// The new bot's conversation (and its composer) comes once its threads are read.
const COMPOSER_WAIT_MS = 2000;

/** Where the focus goes when the wizard closes: back to the control that opened it; when that went
 * with the narrow drawer, to the rail's current entry, and once a bot was created, on to its
 * composer as soon as that shows. */
function returnTarget(opener: Element | null, created: boolean): HTMLElement | null {
  if (opener instanceof HTMLElement && opener.isConnected) return opener;
  const entry = shown(`nav[aria-label="${uiCopy.navigation.label}"] [aria-current="page"]`);
  if (created) {
    const until = performance.now() + COMPOSER_WAIT_MS;
    const step = () => {
      // A person who has moved on meanwhile keeps their focus.
      if (document.activeElement !== entry && document.activeElement !== document.body) return;
      const composer = shown(COMPOSER);
      if (composer) composer.focus();
      else if (performance.now() < until) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }
  return entry;
}

function Wizard({ onClose }: { onClose(): void }) {
  const opener = useRef(document.activeElement);
  const created = useRef(false);
  const [draft, setDraft] = useState<Draft>(EMPTY_DRAFT);
  const [step, setStep] = useState(0);
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const change = (patch: Partial<Draft>) => setDraft((current) => ({ ...current, ...patch }));
  const last = step === STEPS.length - 1;
  const canGo = stepOk(step, draft) && !creating;
  const Step = STEPS[step];
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!canGo) return;
    if (!last) {
      setStep(step + 1);
      return;
    }
    setCreating(true);
    setError(null);
    try {
      await useBotsStore.getState().create(newBotOf(draft));
      created.current = true;
      onClose();
    } catch (failure) {
      setError(c.failed(errorMessage(failure)));
    } finally {
      setCreating(false);
    }
  };
  return (
    <BotDialog title={c.title} description={c.step(step + 1)} onClose={onClose} returnFocus={() => returnTarget(opener.current, created.current)}>
      <div className="flex gap-1">
        {c.steps.map((name, index) => (
          <span key={name} role="img" aria-label={name} className={`h-1 flex-1 rounded-full ${index <= step ? "bg-primary" : "bg-input"}`} />
        ))}
      </div>
      <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-3">
        <Step draft={draft} change={change} disabled={creating} />
        <ErrorLine error={error} />
        <div className="flex justify-end gap-2">
          {step > 0 && (
            <button type="button" className={buttonClass} disabled={creating} onClick={() => setStep(step - 1)}>
              {c.back}
            </button>
          )}
          <button type="submit" className={primaryButtonClass} disabled={!canGo}>
            {last ? c.submit : c.next}
          </button>
        </div>
      </form>
    </BotDialog>
  );
}

export function BotWizard() {
  const open = useDialogStore((s) => s.botWizardOpen);
  const askBotWizard = useDialogStore((s) => s.askBotWizard);
  if (!open) return null;
  return <Wizard onClose={() => askBotWizard(false)} />;
}
