// One conversation, a bot thread or a channel: the messages with their replies and cards, the reply
// streaming in, the queued turns, a status line and the composer. A bounded view shows a window of
// 30 messages at first, widened by 30 each step older or newer, and can jump to any message.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { IpcRequestError } from "../../bindings/runtime";
import { errorMessage } from "../../ipc/error-message";
import { useActivityStore } from "../activity/bot-activity-store";
import { isBusy, isPendingRequest, pendingRequestsOf, queuedTurns, useConversation, useConversationStore, type ConversationState } from "./bot-conversation-store";
import { Composer } from "./Composer";
import { conversationApi } from "./conversation-api";
import { conversationCopy } from "./conversation-copy";
import { parseThreadKey, streamKey } from "./conversation-key";
import type { ChatMessage } from "./conversation-types";
import { useDecisionTargetStore } from "../activity/decision-target-store";
import { releaseStream } from "./paced-cache";
import { clockTime, LiveReply, MessageRow, type BotLook } from "./MessageRow";
import { MessageScrollRoot } from "./message-scroll-root";
import { readAnchor, writeAnchor } from "./scroll-anchors";

const c = conversationCopy.view;
const WINDOW = 30;
const FOLLOW_PX = 32;

export type ViewWindow = { first: string | null; last: string | null };
type AroundPage = { messages: ChatMessage[]; olderCursor: string | null; newerCursor: string | null };
type Anchor = { message: string; offset: number; focus: boolean };

/** The rows a window covers: up to `last` (or the newest), from `first` or the 30 before the end. */
export function resolveWindow(ids: string[], window: ViewWindow | null): { start: number; end: number } {
  const lastIndex = window?.last ? ids.indexOf(window.last) : -1;
  const end = lastIndex >= 0 ? lastIndex + 1 : ids.length;
  const firstIndex = window?.first ? ids.indexOf(window.first) : -1;
  const start = firstIndex >= 0 && firstIndex < end ? firstIndex : Math.max(0, end - WINDOW);
  return { start, end };
}

/** The window that shows the message at `index`: the last 30 when it is among them, else 30 from 15 before it. */
export function windowAround(ids: string[], index: number): ViewWindow {
  if (index >= ids.length - WINDOW) return { first: ids[Math.max(0, ids.length - WINDOW)] ?? null, last: null };
  const start = Math.max(0, index - 15);
  return { first: ids[start], last: ids[Math.min(ids.length, start + WINDOW) - 1] };
}

/** Messages to list: requests that follow a reply still being revealed wait for it. */
const visibleMessages = (messages: ChatMessage[], draining: Record<string, number>) => messages.filter((m) => !(m.request?.afterReply && m.request.afterReply in draining));

export type ConversationViewProps = {
  thread: string;
  label: string;
  placeholder: string;
  empty: string;
  loadFailed: string;
  botOf(id: string | null): BotLook | null;
  blocked?: string;
  approvals?: ReactNode;
  wideReplies?: boolean;
  renderActive?: boolean;
  boundedHistory?: boolean;
};

function statusText(s: ConversationState, botOf: (id: string | null) => BotLook | null): string {
  if (!s.thinking || !s.status) return "";
  const name = (id: string) => botOf(id)?.name ?? id;
  if (s.status.phase === "routing") return conversationCopy.channel.routing;
  if (s.status.phase === "answering" && s.status.author) {
    const writing = conversationCopy.channel.writing(name(s.status.author));
    return s.status.waiting.length > 0 ? `${writing} · ${conversationCopy.channel.then(s.status.waiting.map(name))}` : writing;
  }
  return "";
}

export function ConversationView(props: ConversationViewProps) {
  const { thread, label, placeholder, empty, loadFailed, botOf, blocked, approvals, wideReplies = false, renderActive = true, boundedHistory = false } = props;
  const live = useConversation(thread);
  const frozen = useRef(live);
  if (renderActive) frozen.current = live;
  const s = frozen.current;
  const store = useConversationStore.getState;
  const bounded = boundedHistory;
  const isThread = parseThreadKey(thread) !== null;

  const [window, setWindow] = useState<ViewWindow | null>(null);
  const [around, setAround] = useState<AroundPage | null>(null);
  const [reading, setReading] = useState(false);
  const anchor = useRef<Anchor | null>(null);
  const viewport = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const follow = useRef({ following: true, lastTop: 0, maxTop: 0 });

  // First load, when the view is first active.
  const loaded = useRef(false);
  useEffect(() => {
    if (!renderActive || loaded.current) return;
    loaded.current = true;
    (bounded ? store().ensureHistory(thread) : store().load(thread)).catch((error) => toast.error(loadFailed, { description: errorMessage(error) }));
  }, [renderActive, bounded, thread, loadFailed, store]);

  // The message list: the store's messages or the around page, in the store's current version.
  const messages = useMemo(() => {
    const base = s.messages ?? [];
    if (!around) return visibleMessages(base, s.draining);
    const byId = new Map([...base, ...s.pendingRequests].map((m) => [m.id, m]));
    const pending = new Set(s.pendingRequests.map((m) => m.id));
    const shown = around.messages
      .filter((m) => byId.has(m.id) || !isPendingRequest(m) || pending.has(m.id))
      .map((m) => byId.get(m.id) ?? m);
    return visibleMessages(shown, s.draining);
  }, [s.messages, s.pendingRequests, s.draining, around]);
  const ids = useMemo(() => messages.map((m) => m.id), [messages]);
  const { start, end } = bounded ? resolveWindow(ids, window) : { start: 0, end: ids.length };
  const rows = useMemo(() => messages.slice(start, end), [messages, start, end]);
  const away = around !== null || end < ids.length;
  const hasOlder = start > 0 || (around ? around.olderCursor !== null : s.olderCursor !== null);
  const hasNewer = end < ids.length || (around?.newerCursor ?? null) !== null;

  // Pending requests outside the rows.
  const hidden = useMemo(() => {
    if (!bounded) return [];
    const shownIds = new Set(rows.map((m) => m.id));
    return pendingRequestsOf(s).filter((m) => !shownIds.has(m.id));
  }, [bounded, rows, s]);

  // Activity of the shown replies.
  const replyIds = useMemo(() => rows.filter((m) => m.author !== "user" && m.request == null).map((m) => m.id), [rows]);
  const replyKey = replyIds.join(",");
  useEffect(() => {
    if (!renderActive) return;
    return useActivityStore.getState().subscribe(thread, replyKey === "" ? [] : replyKey.split(","));
  }, [renderActive, thread, replyKey]);

  // Draining replies outside the rows are settled at once.
  useEffect(() => {
    const shownIds = new Set(rows.map((m) => m.id));
    for (const [id, stream] of Object.entries(s.draining)) {
      if (shownIds.has(id)) continue;
      releaseStream(streamKey(thread, stream));
      store().settled(thread, id);
    }
  }, [rows, s.draining, thread, store]);

  const scrollToBottom = useCallback(() => {
    const el = viewport.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, []);

  const firstVisible = useCallback((el: HTMLElement | null = viewport.current): { message: string; offset: number } | null => {
    if (!el) return null;
    const top = el.getBoundingClientRect().top;
    for (const row of el.querySelectorAll<HTMLElement>("[data-message-id]")) {
      const rect = row.getBoundingClientRect();
      if (rect.bottom > top) return { message: row.dataset.messageId!, offset: rect.top - top };
    }
    return null;
  }, []);

  const jumpToLatest = useCallback(() => {
    setAround(null);
    setWindow(null);
    anchor.current = null;
    follow.current.following = true;
    requestAnimationFrame(scrollToBottom);
  }, [scrollToBottom]);

  // After a window change, put the anchored message back at its offset.
  useLayoutEffect(() => {
    const target = anchor.current;
    const el = viewport.current;
    if (!target || !el) return;
    const row = [...el.querySelectorAll<HTMLElement>("[data-message-id]")].find((r) => r.dataset.messageId === target.message);
    if (!row) return;
    anchor.current = null;
    el.scrollTop += row.getBoundingClientRect().top - el.getBoundingClientRect().top - target.offset;
    // The rows were replaced: the scroll this causes is no move of the reader's.
    follow.current.lastTop = el.scrollTop;
    follow.current.maxTop = el.scrollHeight - el.clientHeight;
    if (target.focus) row.focus({ preventScroll: true });
  }, [rows]);

  // Following the newest messages while the list or the viewport changes size.
  useEffect(() => {
    const el = viewport.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (el.clientHeight > 0 && follow.current.following && !anchor.current) scrollToBottom();
    });
    observer.observe(el);
    if (list.current) observer.observe(list.current);
    return () => observer.disconnect();
  }, [scrollToBottom]);

  const onScroll = () => {
    const el = viewport.current;
    if (!el || el.clientHeight === 0) return;
    const f = follow.current;
    const distance = el.scrollHeight - el.clientHeight - el.scrollTop;
    const moved = el.scrollTop - f.lastTop;
    if (distance <= FOLLOW_PX || (moved > 1 && el.scrollTop >= f.maxTop - FOLLOW_PX)) f.following = true;
    else if (moved < -1) {
      f.following = false;
      if (bounded && hasOlder && rows.length > 0 && window?.last == null && !around) setWindow({ first: rows[0].id, last: null });
    }
    f.lastTop = el.scrollTop;
    f.maxTop = el.scrollHeight - el.clientHeight;
  };

  const jumpTo = useCallback(
    async (messageId: string) => {
      const index = ids.indexOf(messageId);
      if (index >= 0) {
        anchor.current = { message: messageId, offset: 8, focus: true };
        follow.current.following = false;
        setWindow(windowAround(ids, index));
        return;
      }
      try {
        const page = await store().readAround(thread, messageId);
        const at = page.messages.findIndex((m) => m.id === messageId);
        if (at < 0) {
          toast.error(c.gone);
          return;
        }
        anchor.current = { message: messageId, offset: 8, focus: true };
        follow.current.following = false;
        setAround({ messages: page.messages, olderCursor: page.olderCursor, newerCursor: page.newerCursor });
        setWindow(windowAround(page.messages.map((m) => m.id), at));
      } catch (error) {
        toast.error(loadFailed, { description: errorMessage(error) });
      }
    },
    [ids, thread, loadFailed, store],
  );

  // Decision navigation from the activity panel.
  const decision = useDecisionTargetStore((st) => st.target);
  useEffect(() => {
    if (!renderActive || !decision || decision.thread !== thread) return;
    useDecisionTargetStore.getState().set(null);
    void jumpTo(decision.message);
  }, [renderActive, decision, thread, jumpTo]);

  // Leaving and returning: the first visible message is kept unless the view followed the newest.
  const restore = useRef(bounded ? readAnchor(thread) : null);
  useEffect(() => {
    const saved = restore.current;
    if (!saved || !renderActive || s.messages === null) return;
    restore.current = null;
    const index = ids.indexOf(saved.message);
    if (index >= 0) {
      anchor.current = { ...saved, focus: false };
      follow.current.following = false;
      setWindow(windowAround(ids, index));
      return;
    }
    store()
      .readAround(thread, saved.message)
      .then((page) => {
        const at = page.messages.findIndex((m) => m.id === saved.message);
        if (at < 0) return;
        anchor.current = { ...saved, focus: false };
        follow.current.following = false;
        setAround(page);
        setWindow(windowAround(page.messages.map((m) => m.id), at));
      })
      .catch(() => {});
  }, [renderActive, s.messages, ids, thread, store]);
  const leaving = useRef(away);
  leaving.current = away;
  // A layout effect, so that the rows are still in the page when it is cleaned up.
  useLayoutEffect(() => {
    if (!bounded || !renderActive) return;
    const el = viewport.current;
    return () => writeAnchor(thread, follow.current.following && !leaving.current ? null : firstVisible(el));
  }, [bounded, renderActive, thread, firstVisible]);

  const move = async (direction: "older" | "newer") => {
    const rowIds = rows.map((m) => m.id);
    if (direction === "older" && start > 0) {
      const first = firstVisible();
      if (first) anchor.current = { ...first, focus: false };
      setWindow({ first: ids[Math.max(0, start - WINDOW)], last: window?.last ?? null });
      return;
    }
    if (direction === "newer" && end < ids.length) {
      const first = firstVisible();
      if (first) anchor.current = { ...first, focus: false };
      const newEnd = end + WINDOW;
      setWindow({ first: ids[start], last: newEnd >= ids.length && !around ? null : ids[Math.min(ids.length, newEnd) - 1] });
      return;
    }
    if (!around && direction === "newer") return;
    setReading(true);
    try {
      let added: ChatMessage[];
      if (around) {
        const cursor = direction === "older" ? around.olderCursor : around.newerCursor;
        if (cursor === null) return;
        const page = await conversationApi.page(thread, direction === "older" ? { before: cursor } : { after: cursor });
        const present = new Set(around.messages.map((m) => m.id));
        added = page.messages.filter((m) => !present.has(m.id));
        setAround(
          direction === "older"
            ? { messages: [...added, ...around.messages], olderCursor: page.olderCursor, newerCursor: around.newerCursor }
            : { messages: [...around.messages, ...added], olderCursor: around.olderCursor, newerCursor: page.newerCursor },
        );
      } else {
        added = await store().loadOlder(thread);
      }
      if (added.length > 0) {
        const first = firstVisible();
        if (first) anchor.current = { ...first, focus: false };
        setWindow(direction === "older" ? { first: added[0].id, last: rowIds.at(-1) ?? null } : { first: rowIds[0] ?? null, last: added.at(-1)!.id });
      }
    } catch (error) {
      toast.error(loadFailed, { description: errorMessage(error) });
    } finally {
      setReading(false);
    }
  };

  const interactive = isThread && blocked === undefined;
  const onFormSend = useCallback(
    async (text: string) => {
      jumpToLatest();
      return store().send(thread, text);
    },
    [jumpToLatest, store, thread],
  );

  const turnStates = useMemo(() => new Map(s.turns.map((t) => [t.question.id, t.state])), [s.turns]);
  const queued = queuedTurns(s);
  const busy = isBusy(s);
  const liveAuthor = s.streamingAuthor ?? s.status?.author ?? null;
  const showLive = s.thinking && (s.status === null || s.status.phase === "answering" || s.streaming !== "") && !away;

  const cancel = (turn: string) =>
    store()
      .cancelQueued(thread, turn)
      .catch((error) => toast.error(error instanceof IpcRequestError && error.kind === "turnNotQueued" ? c.notQueued : c.cancelFailed, { description: errorMessage(error) }));
  const runQueue = () => store().runQueue(thread).catch((error) => toast.error(c.sendQueuedFailed, { description: errorMessage(error) }));

  return (
    <div className={`${renderActive ? "flex" : "hidden"} h-full min-h-0 flex-col`}>
      {hidden.length > 0 && (
        <DropdownMenu.Root>
          <DropdownMenu.Trigger className="mx-3 mt-2 self-start rounded-md border border-hairline px-2 py-1 text-meta hover:bg-accent">{c.hidden(hidden.length)}</DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content className="z-50 rounded-md border bg-popover p-1 shadow">
              {hidden.map((m, i) => (
                <DropdownMenu.Item key={m.id} onSelect={() => void jumpTo(m.id)} className="cursor-pointer rounded px-2 py-1 outline-none data-[highlighted]:bg-accent">
                  {c.hiddenItem(i + 1, clockTime(m.at))}
                </DropdownMenu.Item>
              ))}
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      )}
      <MessageScrollRoot.Provider value={viewport}>
        <div ref={viewport} onScroll={onScroll} className="min-h-0 flex-1 overflow-y-auto">
          {bounded && hasOlder && (
            <button type="button" disabled={reading} onClick={() => void move("older")} className="mx-auto my-2 block rounded-md border border-hairline px-2 py-1 text-meta hover:bg-accent">
              {c.loadOlder}
            </button>
          )}
          <div ref={list} role="log" aria-label={label} className="flex flex-col">
            {s.messages !== null && s.messages.length === 0 && !s.thinking && queued.length === 0 && <p className="p-6 text-center text-muted-foreground">{empty}</p>}
            {rows.map((m) => (
              <MessageRow
                key={m.id}
                conversation={thread}
                message={m}
                bot={m.author === "bot" ? botOf(m.speaker ?? null) : null}
                turnState={turnStates.get(m.id) ?? null}
                drainStream={s.draining[m.id]}
                wide={wideReplies}
                interactive={interactive}
                onSend={onFormSend}
              />
            ))}
            {showLive && <LiveReply conversation={thread} text={s.streaming} stream={s.streamId} author={botOf(liveAuthor)} wide={wideReplies} />}
            {isThread && queued.length > 0 && (
              <section aria-label={c.queued} className="flex flex-col gap-1 px-3 py-2">
                {queued.map((turn) => (
                  <div key={turn.question.id} className="flex items-center gap-2 rounded-md border border-dashed border-hairline px-2 py-1">
                    <p className="min-w-0 flex-1 truncate">{turn.question.text}</p>
                    <span className="text-meta text-muted-foreground">{c.queued}</span>
                    <button type="button" onClick={() => void cancel(turn.question.id)} className="rounded px-1 text-meta hover:bg-accent">
                      {c.cancel}
                    </button>
                  </div>
                ))}
                {!busy && (
                  <button type="button" onClick={() => void runQueue()} className="self-start rounded-md border border-input px-2 py-1 text-meta hover:bg-accent">
                    {c.sendQueued}
                  </button>
                )}
              </section>
            )}
          </div>
        </div>
      </MessageScrollRoot.Provider>
      {bounded && away && (
        <div className="flex justify-center gap-2 py-1">
          {hasNewer && (
            <button type="button" disabled={reading} onClick={() => void move("newer")} className="rounded-md border border-hairline px-2 py-1 text-meta hover:bg-accent">
              {c.loadNewer}
            </button>
          )}
          <button type="button" onClick={jumpToLatest} className="rounded-md border border-hairline px-2 py-1 text-meta hover:bg-accent">
            {c.jumpLatest}
          </button>
        </div>
      )}
      {approvals}
      <p aria-live="polite" className="min-h-4 px-3 text-meta text-muted-foreground">
        {statusText(s, botOf)}
      </p>
      <Composer key={thread} conversation={thread} placeholder={placeholder} blocked={blocked} onSend={jumpToLatest} />
    </div>
  );
}
