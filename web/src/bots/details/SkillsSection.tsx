// A bot's skills: a details row that opens the list in a dialog, and the inline list of the Tools
// tab. A new skill is installed only after its files were reviewed.
import { folderChooserCopy } from "../../chooser/chooser-copy";
import { BookOpen, Plus, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { chooseFolder } from "../../ipc/folder-chooser";
import { buttonClass, destructiveButtonClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotDialog, DetailRow, ErrorLine } from "../shared/bot-dialogs";
import { botsApi, type BotSkillPreview, type ManagedBotSkill } from "../shared/bots-api";
import { skillsCopy as c } from "../shared/bots-copy";
import { BotSwitch } from "../shared/BotSwitch";

/** The inventory of one bot, with one operation at a time. */
function useSkills(bot: string) {
  const [skills, setSkills] = useState<ManagedBotSkill[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const load = useCallback(async () => {
    try {
      setSkills(await botsApi.skillsInventory(bot));
      setLoadError(null);
    } catch (failure) {
      setLoadError(errorMessage(failure));
      toast.error(c.loadFailed, { description: errorMessage(failure) });
    }
  }, [bot]);
  useEffect(() => {
    setSkills(null);
    void load();
  }, [load]);
  /** Runs one operation; a failure is a toast with `title`. */
  const run = async <T,>(title: string, operation: () => Promise<T>): Promise<T | null> => {
    setBusy(true);
    try {
      return await operation();
    } catch (failure) {
      toast.error(title, { description: errorMessage(failure) });
      return null;
    } finally {
      setBusy(false);
    }
  };
  const setEnabled = (name: string, enabled: boolean) =>
    run(c.changeFailed, async () => setSkills(await botsApi.skillSetEnabled(bot, name, enabled)));
  const remove = async (name: string) => {
    const done = await run(c.removeFailed, async () => {
      await botsApi.skillRemove(bot, name);
      return true;
    });
    if (done) await load();
    return done === true;
  };
  return { skills, setSkills, loadError, busy, setBusy, run, setEnabled, remove };
}

type Skills = ReturnType<typeof useSkills>;
type Review = { path: string; preview: BotSkillPreview };

/** "Add skill": the folder dialog, then the review of what the folder holds. */
function useAddSkill(bot: string, skills: Skills) {
  const [review, setReview] = useState<Review | null>(null);
  const start = async () => {
    let path: string | null;
    try {
      path = await chooseFolder(folderChooserCopy.titles.skill);
    } catch (failure) {
      toast.error(c.previewFailed, { description: errorMessage(failure) });
      return;
    }
    if (path === null) return;
    const chosen = path;
    const preview = await skills.run(c.previewFailed, () => botsApi.skillPreview(bot, chosen));
    if (preview) setReview({ path: chosen, preview });
  };
  const dialog = review && (
    <ReviewDialog
      bot={bot}
      review={review}
      onClose={() => setReview(null)}
      onInstalled={(inventory) => {
        skills.setSkills(inventory);
        setReview(null);
      }}
    />
  );
  return { start, dialog };
}

function SkillSwitch({ skill, disabled, onChange }: { skill: ManagedBotSkill; disabled: boolean; onChange(enabled: boolean): void }) {
  return <BotSwitch label={c.enable(skill.name)} checked={skill.enabled} disabled={disabled} onChange={onChange} />;
}

function PreviewBody({ preview }: { preview: BotSkillPreview }) {
  return (
    <>
      <section className="flex flex-col gap-1">
        <h3 className="font-medium">{c.files}</h3>
        <ul className="max-h-32 overflow-y-auto font-mono text-meta">
          {preview.files.map((file) => (
            <li key={file}>{file}</li>
          ))}
        </ul>
      </section>
      <section className="flex flex-col gap-1">
        <h3 className="font-medium">{c.markdown}</h3>
        <pre className="max-h-64 overflow-auto rounded-md border border-hairline p-2 font-mono text-meta whitespace-pre-wrap">{preview.markdown}</pre>
      </section>
    </>
  );
}

function ReviewDialog({ bot, review, onClose, onInstalled }: { bot: string; review: Review; onClose(): void; onInstalled(skills: ManagedBotSkill[]): void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const { preview } = review;
  const install = async () => {
    setBusy(true);
    setError(null);
    try {
      onInstalled(await botsApi.skillInstallReviewed(bot, review.path, preview.name, preview.digest));
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <BotDialog title={c.reviewTitle} description={c.reviewText(preview.name)} onClose={busy ? undefined : onClose} width="w-[min(36rem,calc(100vw-2rem))]">
      <PreviewBody preview={preview} />
      <ErrorLine error={error} />
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} disabled={busy} onClick={onClose}>
          {c.cancel}
        </button>
        <button type="button" className={primaryButtonClass} disabled={busy} onClick={() => void install()}>
          {c.install}
        </button>
      </div>
    </BotDialog>
  );
}

type InstalledProps = { preview: BotSkillPreview; busy: boolean; onClose(): void; onRemove?: () => void; returnFocus?: () => HTMLElement | null };

/** An installed skill; while the section runs an operation (its removal) its buttons wait. */
function InstalledDialog({ preview, busy, onClose, onRemove, returnFocus }: InstalledProps) {
  return (
    <BotDialog title={preview.name} description={c.installedText} onClose={busy ? undefined : onClose} returnFocus={returnFocus} width="w-[min(36rem,calc(100vw-2rem))]">
      <PreviewBody preview={preview} />
      <div className="flex justify-end gap-2">
        {onRemove && (
          <button type="button" className={destructiveButtonClass} disabled={busy} onClick={onRemove}>
            {c.removeButton}
          </button>
        )}
        <button type="button" className={buttonClass} disabled={busy} onClick={onClose}>
          {c.close}
        </button>
      </div>
    </BotDialog>
  );
}

function useInspect(bot: string, skills: Skills) {
  const [shown, setShown] = useState<BotSkillPreview | null>(null);
  const open = async (name: string) => {
    const preview = await skills.run(c.previewFailed, () => botsApi.skillInspect(bot, name));
    if (preview) setShown(preview);
  };
  return { shown, setShown, open };
}

const stateText = (skill: ManagedBotSkill) => (skill.enabled ? c.enabled : c.disabled);

function LoadAlert({ error }: { error: string | null }) {
  return <ErrorLine error={error === null ? null : `${c.loadFailed}: ${error}`} />;
}

/** The details row and its dialog. */
export function SkillsRow({ bot }: { bot: string }) {
  const skills = useSkills(bot);
  const add = useAddSkill(bot, skills);
  const inspect = useInspect(bot, skills);
  const [open, setOpen] = useState(false);
  const rowRef = useRef<HTMLButtonElement>(null);
  const list = skills.skills;
  const summary = list === null ? c.loading : c.assigned(list.filter((s) => s.enabled).length);
  return (
    <>
      <DetailRow label={c.title} summary={summary} onOpen={() => setOpen(true)} buttonRef={rowRef} />
      {open && (
        <BotDialog title={c.title} description={c.hint} onClose={skills.busy ? undefined : () => setOpen(false)} returnFocus={() => rowRef.current}>
          <LoadAlert error={skills.loadError} />
          {list !== null && list.length === 0 && <p className="text-muted-foreground">{c.none}</p>}
          {list !== null && list.length > 0 && (
            <ul aria-label={c.title} className="flex flex-col gap-1">
              {list.map((skill) => (
                <li key={skill.name} className="flex items-center gap-2 rounded-md border border-hairline p-2">
                  <span className="min-w-0 flex-1">
                    <span className="block truncate font-medium">{skill.name}</span>
                    <span className="block truncate text-meta text-muted-foreground">
                      {stateText(skill)}
                      {skill.description !== "" && ` · ${skill.description}`}
                    </span>
                  </span>
                  <button type="button" aria-label={c.preview(skill.name)} className={buttonClass} disabled={skills.busy} onClick={() => void inspect.open(skill.name)}>
                    {c.previewButton}
                  </button>
                  <SkillSwitch skill={skill} disabled={skills.busy} onChange={(enabled) => void skills.setEnabled(skill.name, enabled)} />
                  <button type="button" aria-label={c.remove(skill.name)} className="rounded p-1 hover:bg-accent disabled:opacity-50" disabled={skills.busy} onClick={() => void skills.remove(skill.name)}>
                    <Trash2 size={14} aria-hidden />
                  </button>
                </li>
              ))}
            </ul>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className={buttonClass} disabled={skills.busy} onClick={() => setOpen(false)}>
              {c.done}
            </button>
            <button type="button" className={primaryButtonClass} disabled={skills.busy} onClick={() => void add.start()}>
              {c.add}
            </button>
          </div>
        </BotDialog>
      )}
      {inspect.shown && <InstalledDialog preview={inspect.shown} busy={skills.busy} onClose={() => inspect.setShown(null)} />}
      {add.dialog}
    </>
  );
}

/** The inline list of the Tools tab. */
export function SkillsInline({ bot }: { bot: string }) {
  const skills = useSkills(bot);
  const add = useAddSkill(bot, skills);
  const inspect = useInspect(bot, skills);
  const opener = useRef<HTMLElement | null>(null);
  const list = skills.skills;
  return (
    <section aria-label={c.title} className="flex flex-col gap-1">
      <div className="flex items-center gap-2">
        <h3 className="font-medium">
          {c.title} {list !== null && <span className="text-muted-foreground">{list.length}</span>}
        </h3>
        <button type="button" aria-label={c.add} title={c.add} className="ml-auto rounded p-1 hover:bg-accent" disabled={skills.busy} onClick={() => void add.start()}>
          <Plus size={14} aria-hidden />
        </button>
      </div>
      <LoadAlert error={skills.loadError} />
      {list === null && skills.loadError === null && <p className="text-muted-foreground">{c.loading}</p>}
      {list !== null && list.length === 0 && <p className="text-muted-foreground">{c.none}</p>}
      {list !== null && list.length > 0 && (
        <ul className="flex flex-col">
          {list.map((skill) => (
            <li key={skill.name} className="flex items-center gap-2 rounded-md px-1 hover:bg-accent">
              <button
                type="button"
                className="flex min-w-0 flex-1 items-center gap-2 py-1 text-left"
                disabled={skills.busy}
                onClick={(event) => {
                  opener.current = event.currentTarget;
                  void inspect.open(skill.name);
                }}
              >
                <BookOpen size={14} aria-hidden className="shrink-0" />
                <span className="min-w-0 flex-1 truncate">{skill.name}</span>
                <span className="text-meta text-muted-foreground">{stateText(skill)}</span>
              </button>
              <SkillSwitch skill={skill} disabled={skills.busy} onChange={(enabled) => void skills.setEnabled(skill.name, enabled)} />
            </li>
          ))}
        </ul>
      )}
      {inspect.shown && (
        <InstalledDialog
          preview={inspect.shown}
          busy={skills.busy}
          returnFocus={() => opener.current}
          onClose={() => inspect.setShown(null)}
          onRemove={() => {
            const name = inspect.shown?.name;
            if (!name) return;
            void skills.remove(name).then((done) => done && inspect.setShown(null));
          }}
        />
      )}
      {add.dialog}
    </section>
  );
}
