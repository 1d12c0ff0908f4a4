// The command patterns a bot may run: listed with remove buttons, and added a few lines at a time.
import { X } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { buttonClass, inputClass, primaryButtonClass } from "../../workspace/dialogs/dialog-frame";
import { BotDialog, ErrorLine } from "../shared/bot-dialogs";
import { botsApi } from "../shared/bots-api";
import { botsCopy } from "../shared/bots-copy";

const c = botsCopy.commands;

/** The trimmed non-empty lines of the add dialog. */
export const patternLines = (text: string) =>
  text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");

/** The bot's patterns: null while loading; reloads when the bot changes. */
export function useAllowedCommands(bot: string) {
  const [patterns, setPatterns] = useState<string[] | null>(null);
  const load = useCallback(async () => {
    try {
      setPatterns(await botsApi.allowedCommands(bot));
    } catch (failure) {
      toast.error(c.loadFailed, { description: errorMessage(failure) });
    }
  }, [bot]);
  useEffect(() => {
    setPatterns(null);
    void load();
  }, [load]);
  return { patterns, setPatterns };
}

export const commandsSummary = (patterns: string[] | null) => (patterns === null ? c.loading : c.configured(patterns.length));

type ListProps = { bot: string; patterns: string[] | null; onChange(patterns: string[]): void; footer?: ReactNode; hint?: boolean };

export function CommandsList({ bot, patterns, onChange, footer, hint = true }: ListProps) {
  const [adding, setAdding] = useState(false);
  const [busy, setBusy] = useState(false);
  const remove = async (pattern: string) => {
    setBusy(true);
    try {
      onChange(await botsApi.disallowCommand(bot, pattern));
    } catch (failure) {
      toast.error(c.removeFailed, { description: errorMessage(failure) });
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="flex flex-col gap-3">
      {hint && <p className="text-meta text-muted-foreground">{c.hint}</p>}
      {patterns !== null && patterns.length === 0 && <p className="text-muted-foreground">{c.none}</p>}
      {patterns !== null && patterns.length > 0 && (
        <ul aria-label={c.title} className="flex flex-col gap-1">
          {patterns.map((pattern) => (
            <li key={pattern} className="flex items-center gap-2 rounded-md border border-hairline px-2 py-1">
              <code className="min-w-0 flex-1 truncate font-mono">{pattern}</code>
              <button type="button" aria-label={c.remove(pattern)} disabled={busy} onClick={() => void remove(pattern)} className="rounded p-1 hover:bg-accent">
                <X size={14} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="flex justify-end gap-2">
        {footer}
        <button type="button" className={primaryButtonClass} onClick={() => setAdding(true)}>
          {c.add}
        </button>
      </div>
      {adding && <AddCommandsDialog bot={bot} onClose={() => setAdding(false)} onAdded={onChange} />}
    </div>
  );
}

function AddCommandsDialog({ bot, onClose, onAdded }: { bot: string; onClose(): void; onAdded(patterns: string[]): void }) {
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const lines = patternLines(text);
  const add = async () => {
    setBusy(true);
    setError(null);
    try {
      onAdded(await botsApi.allowCommands(bot, lines));
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <BotDialog title={c.add} description={c.addHint} onClose={busy ? undefined : onClose}>
      <label className="flex flex-col gap-1">
        <span>{c.patterns}</span>
        <textarea
          autoFocus
          rows={6}
          value={text}
          placeholder={c.placeholder}
          onChange={(e) => setText(e.target.value)}
          className={`${inputClass} h-auto py-1 font-mono`}
        />
      </label>
      <ErrorLine error={error} />
      <div className="flex justify-end gap-2">
        <button type="button" className={buttonClass} disabled={busy} onClick={onClose}>
          {c.cancel}
        </button>
        <button type="button" className={primaryButtonClass} disabled={busy || lines.length === 0} onClick={() => void add()}>
          {c.submit}
        </button>
      </div>
    </BotDialog>
  );
}

/** The details row's dialog around the list. */
export function CommandsDialog({ bot, patterns, onChange, onClose, returnFocus }: { bot: string; patterns: string[] | null; onChange(p: string[]): void; onClose(): void; returnFocus?: () => HTMLElement | null }) {
  return (
    <BotDialog title={c.title} description={c.hint} onClose={onClose} returnFocus={returnFocus}>
      <CommandsList
        hint={false}
        bot={bot}
        patterns={patterns}
        onChange={onChange}
        footer={
          <button type="button" className={buttonClass} onClick={onClose}>
            {c.done}
          </button>
        }
      />
    </BotDialog>
  );
}
