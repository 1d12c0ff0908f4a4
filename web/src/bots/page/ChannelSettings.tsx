// A channel's settings in the Configuration dialog: its members, editable, and deleting it once no
// answer is running.
import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { useConversation } from "../conversation/bot-conversation-store";
import { BotAvatar } from "../shared/BotAvatar";
import { BotConfirm, ConfirmCancel } from "../shared/bot-dialogs";
import { sortedBots, useBotsStore } from "./bots-store";
import { conversationCopy } from "../conversation/conversation-copy";
import { channelKey } from "../conversation/conversation-key";
import type { ChannelSummary } from "../conversation/conversation-types";
import { MemberChips } from "./MemberChips";

const c = conversationCopy.channel;

export function ChannelSettings({ channel }: { channel: ChannelSummary }) {
  const bots = useBotsStore((s) => s.bots) ?? [];
  const thinking = useConversation(channelKey(channel.id)).thinking;
  const members = channel.members.map((id) => bots.find((b) => b.id === id)).filter((b) => b !== undefined);
  const [editing, setEditing] = useState<string[] | null>(null);
  const [removing, setRemoving] = useState(false);
  const save = () =>
    useBotsStore
      .getState()
      .updateMembers(channel.id, editing ?? [])
      .then(() => setEditing(null))
      .catch((error) => toast.error(c.saveFailed, { description: errorMessage(error) }));
  const remove = () =>
    useBotsStore
      .getState()
      .removeChannel(channel.id)
      .catch((error) => toast.error(c.removeFailed, { description: errorMessage(error) }))
      .finally(() => setRemoving(false));
  return (
    <div className="flex flex-col gap-4">
      <header className="flex items-center gap-3">
        <span aria-hidden className="flex size-10 items-center justify-center rounded-lg bg-muted text-lg font-medium">#</span>
        <div className="flex flex-col">
          <span className="font-medium">{channel.name}</span>
          <span className="text-meta text-muted-foreground">{c.count(members.length)}</span>
        </div>
      </header>
      <section aria-label={c.members} className="flex flex-col gap-2">
        <div className="flex items-center">
          <h3 className="font-medium">{c.members}</h3>
          {editing === null && (
            <button type="button" aria-label={c.editMembers} onClick={() => setEditing(members.map((b) => b.id))} className="ml-auto rounded px-2 py-0.5 hover:bg-accent">
              {c.edit}
            </button>
          )}
        </div>
        {editing === null ? (
          members.length === 0 ? (
            <p className="text-muted-foreground">{c.onlyYou}</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {members.map((bot) => (
                <li key={bot.id} className="flex items-center gap-2">
                  <BotAvatar name={bot.name} seed={bot.id} color={bot.color} size="sm" />
                  <span>{bot.name}</span>
                  {bot.team !== null && <span className="text-meta text-muted-foreground">{bot.team}</span>}
                </li>
              ))}
            </ul>
          )
        ) : (
          <>
            <MemberChips bots={sortedBots(bots)} chosen={editing} onChange={setEditing} />
            <div className="flex justify-end gap-2">
              <button type="button" onClick={() => setEditing(null)} className="rounded-md border border-input px-3 py-1 hover:bg-accent">
                {c.cancel}
              </button>
              <button type="button" onClick={() => void save()} className="rounded-md bg-primary px-3 py-1 text-primary-foreground">
                {c.save}
              </button>
            </div>
          </>
        )}
      </section>
      <div className="flex flex-col gap-1">
        <button type="button" disabled={thinking} onClick={() => setRemoving(true)} className="self-start rounded-md bg-destructive px-3 py-1 text-background disabled:opacity-50">
          {c.remove}
        </button>
        {thinking && <p className="text-meta text-muted-foreground">{c.removeWait}</p>}
      </div>
      {removing && (
        <BotConfirm title={c.removeTitle(channel.name)} body={c.removeBody} onClose={() => setRemoving(false)}>
          <ConfirmCancel className="rounded-md border border-input px-3 py-1 hover:bg-accent">{c.cancel}</ConfirmCancel>
          <button type="button" onClick={() => void remove()} className="rounded-md bg-destructive px-3 py-1 text-background">
            {c.removeConfirm}
          </button>
        </BotConfirm>
      )}
    </div>
  );
}
