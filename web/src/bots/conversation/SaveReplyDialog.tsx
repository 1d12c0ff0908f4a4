// Keeps a finished reply of a bot thread as a read-only report in the bot's files.
import { useState } from "react";
import { toast } from "sonner";
import { commands } from "../../ipc/bindings";
import { BotDialog } from "../shared/bot-dialogs";
import { REPORT_SAVED_EVENT } from "../details/BotFilesPanel";
import { conversationCopy } from "./conversation-copy";

// The back end keeps report names to 40 characters.
const NAME_MAX = 40;
const NAME = new RegExp(`^[a-z0-9-]{1,${NAME_MAX}}$`);
const t = conversationCopy.report;

type Props = { bot: string; thread: string; message: string; onClose(): void; returnFocus?: () => HTMLElement | null };

export function SaveReplyDialog({ bot, thread, message, onClose, returnFocus }: Props) {
  const [name, setName] = useState("");
  const [saving, setSaving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const save = async () => {
    setSaving(true);
    setFailure(null);
    try {
      const result = await commands.botsHomeSaveReply(bot, thread, message, name);
      if (result.status === "error") {
        setFailure(result.error?.kind === "confidential" ? t.confidential : result.error?.kind === "conflict" ? t.conflict : t.failed);
        return;
      }
      window.dispatchEvent(new CustomEvent(REPORT_SAVED_EVENT, { detail: bot }));
      toast.success(t.saved);
      onClose();
    } catch {
      setFailure(t.failed);
    } finally {
      setSaving(false);
    }
  };
  return (
    <BotDialog title={t.title} description={t.body} onClose={saving ? undefined : onClose} returnFocus={returnFocus}>
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          if (NAME.test(name) && !saving) void save();
        }}
      >
        <label className="flex flex-col gap-1">
          {t.name}
          <input autoFocus value={name} maxLength={NAME_MAX} placeholder={t.placeholder} aria-describedby="save-reply-hint" onChange={(e) => setName(e.target.value)} className="rounded border border-input bg-background px-2 py-1" />
          <span id="save-reply-hint" className="text-meta text-muted-foreground">{t.hint}</span>
        </label>
        {failure !== null && <p role="alert" className="text-destructive">{failure}</p>}
        <div className="flex justify-end gap-2">
          <button type="button" disabled={saving} onClick={onClose} className="rounded-md border border-input px-3 py-1 hover:bg-accent">
            {t.cancel}
          </button>
          <button type="submit" disabled={!NAME.test(name) || saving} className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50">
            {saving ? t.saving : t.save}
          </button>
        </div>
      </form>
    </BotDialog>
  );
}
