// The body of a bot's Configuration dialog: its profile and instructions at the top, then one row
// per setting, each opening its own dialog, and the deletion with what goes with the bot.
import { useEffect, useId, useRef, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { buttonClass, destructiveButtonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotAvatar } from "../shared/BotAvatar";
import { isBusy, useConversationStore } from "../conversation/bot-conversation-store";
import { BotConfirm, ConfirmCancel, DetailRow, FieldProblem, MoreBelow, useMoreBelow } from "../shared/bot-dialogs";
import { parseThreadKey } from "../conversation/conversation-key";
import { DefaultProjectDialog, defaultProjectSummary, MemoriesDialog, ProjectsDialog, useKnownProjects } from "./BotDetailDialogs";
import { botsApi, type BotDetail, type DeleteImpact, type Grant, type MemoryView } from "../shared/bots-api";
import { botsCopy, detailsCopy as c, providerLabel } from "../shared/bots-copy";
import { useBotsStore } from "../page/bots-store";
import { CommandsDialog, commandsSummary, useAllowedCommands } from "./CommandsList";
import { McpServersRow } from "./McpServersInline";
import { SkillsRow } from "./SkillsSection";
import { UsageDialog } from "./UsageDialog";
import { clippedChange } from "../../lib/characters";
import { botNameOk, breaksNameRule, INSTRUCTIONS_MAX, NAME_MAX, valueOk } from "../page/wizard-rules";

const TITLE_MAX = 120;

type Open = "usage" | "memories" | "defaultProject" | "projects" | "commands" | null;

/** The name and title fields with their own Save; the instructions with theirs. */
function ProfileBlock({ detail, onSaved }: { detail: BotDetail; onSaved(d: BotDetail): void }) {
  const [name, setName] = useState(detail.name);
  const nameProblemId = useId();
  // The name was there to begin with: an emptied field is a refused rename too.
  const nameProblem = name === "" || breaksNameRule(name) ? botsCopy.nameRules.bot : null;
  const [title, setTitle] = useState(detail.title ?? "");
  const [instructions, setInstructions] = useState(detail.instructions);
  const [saving, setSaving] = useState<"profile" | "instructions" | null>(null);
  const profileChanged = name.trim() !== detail.name.trim() || title.trim() !== (detail.title ?? "").trim();
  const instructionsChanged = instructions.trim() !== detail.instructions.trim();
  const saveProfile = async () => {
    setSaving("profile");
    try {
      const saved = await botsApi.updateProfile(detail.id, { name, title: title.trim() === "" ? null : title.trim() });
      onSaved(saved);
      setName(saved.name);
      setTitle(saved.title ?? "");
      void useBotsStore.getState().load().catch(() => {});
    } catch (failure) {
      toast.error(c.profileFailed, { description: errorMessage(failure) });
    } finally {
      setSaving(null);
    }
  };
  const saveInstructions = async () => {
    setSaving("instructions");
    try {
      const saved = await useBotsStore.getState().updateInstructions(detail.id, instructions.trim());
      onSaved(saved);
      setInstructions(saved.instructions);
    } catch (failure) {
      toast.error(c.instructionsFailed, { description: errorMessage(failure) });
    } finally {
      setSaving(null);
    }
  };
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center gap-2">
        <BotAvatar name={detail.name} seed={detail.id} color={detail.color} size="lg" />
        <span className="truncate text-base font-medium">{detail.name}</span>
      </div>
      <label className="flex flex-col gap-1">
        <span>{c.name}</span>
        <input value={name} onChange={clippedChange(NAME_MAX, setName)} aria-invalid={nameProblem !== null || undefined}
          aria-describedby={nameProblem !== null ? nameProblemId : undefined} className={inputClass} />
      </label>
      <FieldProblem id={nameProblemId} problem={nameProblem} />
      <label className="flex flex-col gap-1">
        <span>{c.title}</span>
        <input value={title} placeholder={c.titlePlaceholder} onChange={clippedChange(TITLE_MAX, setTitle)} className={inputClass} />
      </label>
      {profileChanged && (
        <div className="flex justify-end gap-2">
          <button
            type="button"
            className={buttonClass}
            onClick={() => {
              setName(detail.name);
              setTitle(detail.title ?? "");
            }}
          >
            {c.cancel}
          </button>
          <button
            type="button"
            className={primaryButtonClass}
            disabled={!botNameOk(name) || !valueOk(title.trim(), TITLE_MAX) || saving !== null}
            onClick={() => void saveProfile()}
          >
            {c.save}
          </button>
        </div>
      )}
      <label className="flex flex-col gap-1">
        <span>{c.instructions}</span>
        <textarea rows={5} value={instructions} onChange={clippedChange(INSTRUCTIONS_MAX, setInstructions)} className={`${inputClass} h-auto py-1`} />
      </label>
      {instructionsChanged && (
        <div className="flex justify-end gap-2">
          <button type="button" className={buttonClass} onClick={() => setInstructions(detail.instructions)}>
            {c.cancel}
          </button>
          <button type="button" className={primaryButtonClass} disabled={instructions.trim() === "" || saving !== null} onClick={() => void saveInstructions()}>
            {c.save}
          </button>
        </div>
      )}
    </div>
  );
}

function ImpactText({ impact }: { impact: DeleteImpact | "failed" | null }) {
  if (impact === null) return null;
  if (impact === "failed") return <span>{c.impactFailed}</span>;
  return (
    <>
      {impact.members.length > 0 && (
        <span className="flex flex-col gap-1">
          <span className="font-medium text-foreground">{c.impactMembers}</span>
          <ul className="list-disc pl-5">
            {impact.members.map((member, index) => (
              <li key={`${member.role}-${index}`}>
                {member.role}
                {member.under > 0 && c.underIt(member.under)}
              </li>
            ))}
          </ul>
        </span>
      )}
      {impact.runningWorkers > 0 && <span>{c.runningWorkers(impact.runningWorkers)}</span>}
    </>
  );
}

function DeleteBot({ detail }: { detail: BotDetail }) {
  const [confirming, setConfirming] = useState(false);
  const [impact, setImpact] = useState<DeleteImpact | "failed" | null>(null);
  const [busy, setBusy] = useState(false);
  const open = () => {
    setImpact(null);
    setConfirming(true);
    botsApi
      .deleteImpact(detail.id)
      .then(setImpact)
      .catch(() => setImpact("failed"));
  };
  const remove = async () => {
    setBusy(true);
    try {
      await useBotsStore.getState().remove(detail.id);
      setConfirming(false);
    } catch (failure) {
      toast.error(c.deleteFailed, { description: errorMessage(failure) });
    } finally {
      setBusy(false);
    }
  };
  // A reply in progress would write into the folder being removed.
  const replying = useConversationStore((s) =>
    Object.entries(s.threads).some(([key, thread]) => parseThreadKey(key)?.bot === detail.id && isBusy(thread)),
  );
  return (
    <div className="flex shrink-0 flex-col items-start gap-1 border-t border-hairline pt-3">
      {replying && <p className="text-meta text-muted-foreground">{c.deleteWait}</p>}
      <button type="button" className={destructiveButtonClass} disabled={replying} onClick={open}>
        {c.deleteBot}
      </button>
      {confirming && (
        <BotConfirm
          title={c.deleteTitle(detail.name)}
          onClose={busy ? undefined : () => setConfirming(false)}
          body={
            <>
              <span>{c.deleteBody}</span>
              <ImpactText impact={impact} />
            </>
          }
        >
          <ConfirmCancel className={buttonClass} disabled={busy}>
            {c.cancel}
          </ConfirmCancel>
          <button type="button" className={destructiveButtonClass} disabled={busy} onClick={() => void remove()}>
            {c.delete}
          </button>
        </BotConfirm>
      )}
    </div>
  );
}

function useLoad<T>(load: () => Promise<T>, failure: string, deps: unknown[]) {
  const [value, setValue] = useState<T | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let current = true;
    setValue(null);
    setFailed(false);
    load()
      .then((loaded) => current && setValue(loaded))
      .catch((error) => {
        if (!current) return;
        setFailed(true);
        toast.error(failure, { description: errorMessage(error) });
      });
    return () => {
      current = false;
    };
  }, deps); // the loader is rebuilt each render; `deps` says when it reads something new
  return [value, setValue, failed] as const;
}

/** `focusTriggers`: the Triggers row takes the focus once shown (coming back from the triggers view). */
export function BotDetails({ botId, onTriggers, focusTriggers = false }: { botId: string; onTriggers?: () => void; focusTriggers?: boolean }) {
  const [detail, setDetail] = useLoad(() => botsApi.get(botId), c.loadFailed, [botId]);
  const [memory, setMemory, memoryFailed] = useLoad<MemoryView>(() => botsApi.memory(botId), c.memoriesLoadFailed, [botId]);
  const [grants, setGrants] = useLoad<Grant[]>(() => botsApi.grants(botId), c.grantsFailed, [botId]);
  // Held in a box: a loaded "no default project" is null too.
  const [project, setProject, projectFailed] = useLoad<{ id: string | null }>(async () => ({ id: await botsApi.defaultProject(botId) }), c.defaultProjectLoadFailed, [botId]);
  const { patterns, setPatterns } = useAllowedCommands(botId);
  const known = useKnownProjects();
  const [open, setOpen] = useState<Open>(null);
  const triggersRow = useRef<HTMLButtonElement>(null);
  const shown = detail !== null;
  useEffect(() => {
    if (focusTriggers && shown) triggersRow.current?.focus();
  }, [focusTriggers, shown]);
  const rows = useRef<Partial<Record<Exclude<Open, null>, HTMLButtonElement | null>>>({});
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const moreBelow = useMoreBelow(scroller);
  if (detail === null) return null;
  const close = () => setOpen(null);
  const focusRow = (row: Exclude<Open, null>) => () => rows.current[row] ?? null;
  const rowRef = (row: Exclude<Open, null>) => (element: HTMLButtonElement | null) => {
    rows.current[row] = element;
  };
  // The profile and the rows scroll between the dialog's title and its foot, which holds the
  // deletion: a dialog taller than the window keeps "Delete bot" whole and in view; its scrollbar
  // and a fade over the last row shown say that more rows follow.
  return (
    <div className="flex min-h-0 flex-col gap-3">
      <div className="relative flex min-h-0 flex-col">
        <div ref={setScroller} className="-mx-1 flex min-h-0 scroll-pb-10 flex-col gap-3 overflow-y-auto px-1 [scrollbar-color:var(--muted-foreground)_transparent]">
          <ProfileBlock detail={detail} onSaved={setDetail} />
          <div className="flex flex-col">
            <DetailRow label={c.usage} summary={`${providerLabel(detail.provider)} · ${detail.model ?? botsCopy.engine.engineDefault}`} onOpen={() => setOpen("usage")} buttonRef={rowRef("usage")} />
            <DetailRow
              label={c.memories}
              summary={memory !== null ? c.memoriesSaved(memory.lines) : memoryFailed ? c.memoriesLoadFailed : c.memoriesLoading}
              onOpen={() => setOpen("memories")}
              buttonRef={rowRef("memories")}
            />
            <SkillsRow bot={botId} />
            {onTriggers && (
              <DetailRow
                label={c.triggers}
                summary={c.triggersSummary}
                onOpen={onTriggers}
                buttonRef={triggersRow}
              />
            )}
            <DetailRow label={c.defaultProject} summary={project !== null ? defaultProjectSummary(project.id, known) : projectFailed ? c.defaultProjectLoadFailed : ""} onOpen={() => setOpen("defaultProject")} buttonRef={rowRef("defaultProject")} />
            <DetailRow
              label={c.projects}
              summary={grants === null ? c.projectsLoading : c.projectsAccessible(grants.length)}
              onOpen={() => setOpen("projects")}
              buttonRef={rowRef("projects")}
            />
            <DetailRow label={botsCopy.commands.title} summary={commandsSummary(patterns)} onOpen={() => setOpen("commands")} buttonRef={rowRef("commands")} />
            <McpServersRow bot={botId} />
          </div>
        </div>
        {moreBelow && <MoreBelow className="absolute inset-x-0 bottom-0" />}
      </div>
      <DeleteBot detail={detail} />
      {open === "usage" && <UsageDialog detail={detail} onSaved={setDetail} onClose={close} returnFocus={focusRow("usage")} />}
      {open === "memories" && <MemoriesDialog bot={botId} view={memory} failed={memoryFailed} onSaved={setMemory} onClose={close} returnFocus={focusRow("memories")} />}
      {open === "defaultProject" && <DefaultProjectDialog bot={botId} onSaved={(id) => setProject({ id })} onClose={close} returnFocus={focusRow("defaultProject")} />}
      {open === "projects" && <ProjectsDialog bot={botId} grants={grants} onChange={setGrants} onClose={close} returnFocus={focusRow("projects")} />}
      {open === "commands" && <CommandsDialog bot={botId} patterns={patterns} onChange={setPatterns} onClose={close} returnFocus={focusRow("commands")} />}
    </div>
  );
}
