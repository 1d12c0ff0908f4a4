// The conversation threads of the selected bot under its row: the three most recent (the selected
// one always among them), all on demand, a search by title, and rename and delete per thread.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { fieldEscape } from "../../lib/field-escape";
import { useConversationStore } from "../conversation/bot-conversation-store";
import { BotConfirm, BotDialog, ConfirmCancel } from "../shared/bot-dialogs";
import { currentThread, useBotsStore } from "./bots-store";
import { conversationCopy } from "../conversation/conversation-copy";
import { threadKey } from "../conversation/conversation-key";
import type { ThreadSummary } from "../conversation/conversation-types";
import { clippedChange } from "../../lib/characters";

const c = conversationCopy.threads;
const RECENT = 3;
const TITLE_LIMIT = 60;

/** "now", minutes, hours or days since `at`, rounded down. */
export function threadAge(at: number, nowSecs: number): string {
  const seconds = Math.max(0, nowSecs - at);
  if (seconds < 60) return "now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h`;
  return `${Math.floor(seconds / 86400)}d`;
}

/** The threads shown while collapsed: the first three, the selected one replacing the third. */
export function recentThreads(threads: ThreadSummary[], selected: string | null): ThreadSummary[] {
  const shown = threads.slice(0, RECENT);
  if (selected === null || shown.some((t) => t.id === selected)) return shown;
  const chosen = threads.find((t) => t.id === selected);
  return chosen && shown.length === RECENT ? [...shown.slice(0, RECENT - 1), chosen] : shown;
}

const titleOf = (t: ThreadSummary) => t.title || c.untitled;

function useNow(): number {
  const [now, setNow] = useState(() => Math.floor(Date.now() / 1000));
  useEffect(() => {
    const timer = setInterval(() => setNow(Math.floor(Date.now() / 1000)), 30_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function ThreadRow({ bot, thread, selected, now }: { bot: string; thread: ThreadSummary; selected: boolean; now: number }) {
  const thinking = useConversationStore((s) => s.threads[threadKey(bot, thread.id)]?.thinking ?? false);
  const [renaming, setRenaming] = useState(false);
  const [removing, setRemoving] = useState(false);
  const [title, setTitle] = useState(thread.title);
  const menuRef = useRef<HTMLButtonElement>(null);
  const store = useBotsStore.getState;
  const rename = () =>
    store()
      .renameThread(bot, thread.id, title.trim())
      .then(() => setRenaming(false))
      .catch((error) => toast.error(c.renameFailed, { description: errorMessage(error) }));
  const remove = () =>
    store()
      .deleteThread(bot, thread.id)
      .catch((error) => toast.error(c.removeFailed, { description: errorMessage(error) }))
      .finally(() => setRemoving(false));
  return (
    <li className="group flex items-center">
      <button
        type="button"
        aria-current={selected ? "true" : undefined}
        onClick={() => store().selectThread(bot, thread.id)}
        className={`flex min-w-0 flex-1 items-center gap-2 rounded px-2 py-1 text-left hover:bg-sidebar-accent ${selected ? "bg-sidebar-accent" : ""}`}
      >
        <span className={`min-w-0 flex-1 truncate ${thread.title ? "" : "text-muted-foreground"}`}>{titleOf(thread)}</span>
        {thinking ? (
          <span className="size-1.5 animate-pulse rounded-full bg-foreground">
            <span className="sr-only">{c.answering}</span>
          </span>
        ) : (
          <span className="text-meta text-muted-foreground">{threadAge(thread.updatedAt, now)}</span>
        )}
      </button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger ref={menuRef} aria-label={c.menu} className="rounded p-1 text-muted-foreground opacity-60 hover:bg-sidebar-accent group-hover:opacity-100">
          <MoreHorizontal size={12} aria-hidden />
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content className="z-50 rounded-md border bg-popover p-1 shadow">
            <DropdownMenu.Item
              onSelect={() => {
                setTitle(thread.title);
                setRenaming(true);
              }}
              className="cursor-pointer rounded px-2 py-1 outline-none data-[highlighted]:bg-accent"
            >
              {c.rename}
            </DropdownMenu.Item>
            <DropdownMenu.Item onSelect={() => setRemoving(true)} className="cursor-pointer rounded px-2 py-1 text-destructive outline-none data-[highlighted]:bg-accent">
              {c.remove}
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
      {renaming && (
        <BotDialog title={c.renameTitle} description={c.renameTitle} hiddenDescription onClose={() => setRenaming(false)} returnFocus={() => menuRef.current}>
          <form
            className="flex flex-col gap-3"
            onSubmit={(event) => {
              event.preventDefault();
              void rename();
            }}
          >
            <label className="flex flex-col gap-1">
              {c.titleLabel}
              <input autoFocus value={title} placeholder={c.untitled} onChange={clippedChange(TITLE_LIMIT, setTitle)} className="rounded border border-input bg-background px-2 py-1" />
            </label>
            <div className="flex justify-end gap-2">
              <button type="button" onClick={() => setRenaming(false)} className="rounded-md border border-input px-3 py-1 hover:bg-accent">
                {c.cancel}
              </button>
              <button type="submit" className="rounded-md bg-primary px-3 py-1 text-primary-foreground">
                {c.save}
              </button>
            </div>
          </form>
        </BotDialog>
      )}
      {removing && (
        <BotConfirm title={c.removeTitle(titleOf(thread))} body={c.removeBody} onClose={() => setRemoving(false)} returnFocus={() => menuRef.current}>
          <ConfirmCancel className="rounded-md border border-input px-3 py-1 hover:bg-accent">{c.cancel}</ConfirmCancel>
          <button type="button" onClick={() => void remove()} className="rounded-md bg-destructive px-3 py-1 text-background">
            {c.remove}
          </button>
        </BotConfirm>
      )}
    </li>
  );
}

export function ThreadList({ bot, searching, onCloseSearch }: { bot: string; searching: boolean; onCloseSearch(): void }) {
  const threads = useBotsStore((s) => s.threadsByBot[bot]) ?? [];
  const selected = useBotsStore((s) => currentThread(s.threadsByBot[bot], s.selectedThreadByBot[bot]));
  const [expanded, setExpanded] = useState(false);
  const [query, setQuery] = useState("");
  const now = useNow();
  useEffect(() => {
    if (!searching) setQuery("");
  }, [searching]);
  const needle = query.trim().toLowerCase();
  const shown = searching ? threads.filter((t) => titleOf(t).toLowerCase().includes(needle)) : expanded ? threads : recentThreads(threads, selected);
  const scrolls = searching || expanded;
  return (
    <div className="flex flex-col pl-6">
      {searching && (
        <input
          autoFocus
          aria-label={c.searchLabel}
          {...fieldEscape}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.preventDefault();
              onCloseSearch();
            }
          }}
          className="mx-1 my-1 rounded border border-input bg-background px-2 py-0.5"
        />
      )}
      <ul className={`flex flex-col ${scrolls ? "max-h-72 overflow-y-auto" : ""}`}>
        {shown.map((t) => (
          <ThreadRow key={t.id} bot={bot} thread={t} selected={t.id === selected} now={now} />
        ))}
      </ul>
      {searching && needle !== "" && shown.length === 0 && <p className="px-2 py-1 text-muted-foreground">{c.noMatch}</p>}
      {!searching && threads.length > RECENT && (
        <button type="button" title={expanded ? c.showRecent : c.viewAll} onClick={() => setExpanded(!expanded)} className="self-start rounded px-2 py-0.5 text-meta text-muted-foreground hover:bg-sidebar-accent">
          {expanded ? c.showLess : c.more(threads.length - RECENT)}
        </button>
      )}
    </div>
  );
}
