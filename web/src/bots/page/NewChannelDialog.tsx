// Creating a channel: its name and the bots in it.
import { useId, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { BotDialog, FieldProblem } from "../shared/bot-dialogs";
import { botsCopy } from "../shared/bots-copy";
import { sortedBots, useBotsStore } from "./bots-store";
import { conversationCopy } from "../conversation/conversation-copy";
import { MemberChips } from "./MemberChips";
import { clippedChange } from "../../lib/characters";
import { botNameOk, breaksNameRule } from "./wizard-rules";

const c = conversationCopy.channel;
const NAME_LIMIT = 40;

export function NewChannelDialog({ onClose, returnFocus }: { onClose(): void; returnFocus?: () => HTMLElement | null }) {
  const bots = useBotsStore((s) => s.bots) ?? [];
  const [name, setName] = useState("");
  const [members, setMembers] = useState<string[]>([]);
  const [creating, setCreating] = useState(false);
  // The back end refuses a name its id cannot be made from, as it does a bot's.
  const nameOk = botNameOk(name.trim());
  const problemId = useId();
  const problem = breaksNameRule(name) ? botsCopy.nameRules.channel : null;
  const create = async () => {
    setCreating(true);
    try {
      await useBotsStore.getState().createChannel(name.trim(), members);
      onClose();
    } catch (error) {
      toast.error(c.createFailed, { description: errorMessage(error) });
    } finally {
      setCreating(false);
    }
  };
  return (
    <BotDialog title={c.newTitle} description={c.newTitle} hiddenDescription onClose={onClose} returnFocus={returnFocus}>
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          if (nameOk && !creating) void create();
        }}
      >
        <label className="flex flex-col gap-1">
          {c.name}
          <input autoFocus value={name} placeholder={c.namePlaceholder} onChange={clippedChange(NAME_LIMIT, setName)}
            aria-invalid={problem !== null || undefined} aria-describedby={problem !== null ? problemId : undefined}
            className="rounded border border-input bg-background px-2 py-1 aria-invalid:border-destructive" />
        </label>
        <FieldProblem id={problemId} problem={problem} />
        <fieldset className="flex flex-col gap-1">
          <legend className="mb-1">{c.members}</legend>
          <MemberChips bots={sortedBots(bots)} chosen={members} onChange={setMembers} />
        </fieldset>
        <div className="flex justify-end gap-2">
          <button type="button" onClick={onClose} className="rounded-md border border-input px-3 py-1 hover:bg-accent">
            {c.cancel}
          </button>
          <button type="submit" disabled={!nameOk || creating} className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50">
            {c.create}
          </button>
        </div>
      </form>
    </BotDialog>
  );
}
