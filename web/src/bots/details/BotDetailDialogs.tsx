// The dialogs behind the rows of a bot's details: memories, default project and project access.
import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { buttonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotDialog, ErrorLine } from "../shared/bot-dialogs";
import { botsApi, type Grant, type MemoryView } from "../shared/bots-api";
import { detailsCopy as c } from "../shared/bots-copy";
import { clippedChange } from "../../lib/characters";

const MEMORY_MAX = 262_144;
type Focus = () => HTMLElement | null;

/** The memory's text is edited only once loaded: a save replaces the whole of the bot's memory. */
export function MemoriesDialog(props: { bot: string; view: MemoryView | null; failed: boolean; onSaved(v: MemoryView): void; onClose(): void; returnFocus: Focus }) {
  const { view, failed, onClose, returnFocus } = props;
  return (
    <BotDialog title={c.memories} description={c.memoriesHint} onClose={onClose} returnFocus={returnFocus}>
      {view !== null ? (
        <MemoryEditor key={props.bot} {...props} view={view} />
      ) : (
        <>
          {failed ? <ErrorLine error={c.memoriesLoadFailed} /> : <p role="status" className="text-muted-foreground">{c.memoriesLoading}</p>}
          <div className="flex justify-end">
            <button type="button" autoFocus className={buttonClass} onClick={onClose}>
              {c.done}
            </button>
          </div>
        </>
      )}
    </BotDialog>
  );
}

function MemoryEditor({ bot, view, onSaved, onClose }: { bot: string; view: MemoryView; onSaved(v: MemoryView): void; onClose(): void }) {
  const [text, setText] = useState(view.text);
  const [saving, setSaving] = useState(false);
  const save = async () => {
    setSaving(true);
    try {
      const saved = await botsApi.saveMemory(bot, text);
      onSaved(saved);
      setText(saved.text);
    } catch (failure) {
      toast.error(c.memoriesSaveFailed, { description: errorMessage(failure) });
    } finally {
      setSaving(false);
    }
  };
  return (
    <>
      <textarea
        autoFocus
        aria-label={c.memories}
        rows={10}
        value={text}
        placeholder={c.memoriesPlaceholder}
        onChange={clippedChange(MEMORY_MAX, setText)}
        className={`${inputClass} h-auto py-1 font-mono`}
      />
      <p className="text-meta text-muted-foreground">{c.memoriesLoaded(view.loadedLines, view.maxLines)}</p>
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} onClick={onClose}>
          {c.done}
        </button>
        <button type="button" className={primaryButtonClass} disabled={saving || text === view.text} onClick={() => void save()}>
          {c.save}
        </button>
      </div>
    </>
  );
}

/** The registered projects that are not missing, as the choices of a default project. */
export function useKnownProjects() {
  return useWorkspaceStore((s) => s.repos).filter((repo) => !repo.missing);
}

export function defaultProjectSummary(id: string | null, known: { id: string; name: string }[]): string {
  if (id === null) return c.noDefaultProject;
  return known.find((p) => p.id === id)?.name ?? c.projectUnavailable;
}

const NONE = "";

export function DefaultProjectDialog({ bot, onSaved, onClose, returnFocus }: { bot: string; onSaved(id: string | null): void; onClose(): void; returnFocus: Focus }) {
  const known = useKnownProjects();
  const [saved, setSaved] = useState<string | null>(null);
  const [choice, setChoice] = useState<string>(NONE);
  const [reading, setReading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  useEffect(() => {
    let current = true;
    botsApi
      .defaultProject(bot)
      .then((id) => {
        if (!current) return;
        setSaved(id);
        setChoice(id ?? NONE);
      })
      .catch((failure) => {
        if (!current) return;
        setError(errorMessage(failure));
        toast.error(c.defaultProjectLoadFailed, { description: errorMessage(failure) });
      })
      .finally(() => current && setReading(false));
    return () => {
      current = false;
    };
  }, [bot]);
  const unavailable = saved !== null && !known.some((p) => p.id === saved);
  const chosenKnown = choice === NONE || known.some((p) => p.id === choice);
  const chosen = choice === NONE ? null : choice;
  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await botsApi.setDefaultProject(bot, chosen);
      onSaved(chosen);
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
      toast.error(c.defaultProjectFailed, { description: errorMessage(failure) });
    } finally {
      setSaving(false);
    }
  };
  return (
    <BotDialog title={c.defaultProject} description={c.defaultProjectHint} onClose={onClose} returnFocus={returnFocus}>
      <select aria-label={c.defaultProject} value={choice} disabled={reading || saving} onChange={(e) => setChoice(e.target.value)} className={inputClass}>
        <option value={NONE}>{c.noDefaultProject}</option>
        {unavailable && saved !== null && (
          <option value={saved} disabled>
            {c.projectUnavailable}
          </option>
        )}
        {known.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
      <ErrorLine error={error} />
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} onClick={onClose}>
          {c.cancel}
        </button>
        <button type="button" className={primaryButtonClass} disabled={saving || reading || !chosenKnown || chosen === saved} onClick={() => void save()}>
          {c.save}
        </button>
      </div>
    </BotDialog>
  );
}

export function ProjectsDialog({ bot, grants, onChange, onClose, returnFocus }: { bot: string; grants: Grant[] | null; onChange(g: Grant[]): void; onClose(): void; returnFocus: Focus }) {
  const [busy, setBusy] = useState(false);
  const revoke = async (grant: Grant) => {
    setBusy(true);
    try {
      onChange(await botsApi.revokeAccess(bot, grant.id));
    } catch (failure) {
      toast.error(c.removeAccessFailed, { description: errorMessage(failure) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <BotDialog title={c.projects} description={c.projectsHint} onClose={onClose} returnFocus={returnFocus}>
      {grants !== null && grants.length === 0 && <p className="text-muted-foreground">{c.noProjects}</p>}
      {grants !== null && grants.length > 0 && (
        <ul aria-label={c.projects} className="flex flex-col gap-1">
          {grants.map((grant) => (
            <li key={grant.id} className="flex items-center gap-2 rounded-md border border-hairline px-2 py-1">
              <span className="min-w-0 flex-1 truncate">{grant.name}</span>
              <button type="button" aria-label={c.removeAccess(grant.name)} disabled={busy} onClick={() => void revoke(grant)} className="rounded p-1 hover:bg-accent">
                <X size={14} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex justify-end">
        <button type="button" className={buttonClass} onClick={onClose}>
          {c.done}
        </button>
      </div>
    </BotDialog>
  );
}
