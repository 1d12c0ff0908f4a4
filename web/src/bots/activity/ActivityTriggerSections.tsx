// The Activity tab's view of a bot's connections and triggers: the last received deliveries of each
// connection, and the last trigger runs (read every 5 s while shown) with their conversations.
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { BotTriggerView, TriggerStatus } from "../../bindings/commands";
import { unwrapResult } from "../../bindings/runtime";
import { commands } from "../../ipc/bindings";
import { buttonClass } from "../../workspace/dialogs/dialog-frame";
import { useBotConnections } from "../connections/bot-connections-store";
import { useBotInspectorStore } from "../page/bot-inspector-store";
import { useBotsStore } from "../page/bots-store";
import { connectionsCopy } from "../connections/connections-copy";
import { EVENT_LABELS } from "../connections/trigger-rules";

const RUNS_EVERY_MS = 5_000;
const RUNS_SHOWN = 5;
const DELIVERIES_SHOWN = 4;
const STATUS: Record<TriggerStatus, string> = { queued: "Queued", running: "Running", succeeded: "Completed", failed: "Failed", interrupted: "Interrupted", skipped: "Skipped" };
const d = connectionsCopy.delivery;

const when = (at: number) => new Date(at * 1000).toLocaleString();

export function ConnectionActivity({ bot }: { bot: string }) {
  const { connections } = useBotConnections(bot);
  const received = (connections ?? []).map((c) => ({ c, recent: c.recent.filter((x) => x.kind === "received").slice(0, DELIVERIES_SHOWN) })).filter((x) => x.recent.length > 0);
  if (received.length === 0) return null;
  const label = (kind: string) => (kind === "github" ? d.ci : kind === "githubEvents" ? d.events : d.generic);
  return (
    <section aria-label="Connection activity" className="flex flex-col gap-1 p-3">
      <h4 className="text-xs font-medium text-muted-foreground">Connection activity</h4>
      <ul className="flex flex-col gap-1">
        {received.flatMap(({ c, recent }) =>
          recent.map((delivery) => (
            <li key={`${c.id}:${delivery.id}`} className="text-ui">
              {label(c.kind)}
              {c.repo ? ` · ${c.repo}` : ""}
              <span className="ml-1 text-meta text-muted-foreground">{when(delivery.at)}</span>
            </li>
          )),
        )}
      </ul>
    </section>
  );
}

/** The thread ID of a conversation key when it is a thread of this bot, else null. */
export function ownThread(bot: string, conversation: string | null): string | null {
  const prefix = `bot:${bot}:`;
  if (conversation === null || !conversation.startsWith(prefix)) return null;
  const thread = conversation.slice(prefix.length);
  return thread !== "" && !thread.includes(":") ? thread : null;
}

async function openConversation(bot: string, thread: string) {
  const store = useBotsStore.getState();
  await store.loadThreads(bot).catch(() => {});
  const now = useBotsStore.getState();
  if (now.selectedId !== bot || !(now.threadsByBot[bot] ?? []).some((t) => t.id === thread)) {
    toast.error("This run’s conversation is no longer available.");
    return;
  }
  now.selectThread(bot, thread);
  const inspector = useBotInspectorStore.getState();
  if (inspector.drawer) inspector.closeDrawer();
}

/** The bot's triggers and their runs, read every 5 s while shown; null until the first answer. */
export function useTriggerRuns(bot: string): BotTriggerView | null {
  const [view, setView] = useState<BotTriggerView | null>(null);
  const reading = useRef(false);
  useEffect(() => {
    let live = true;
    const read = () => {
      if (reading.current) return;
      reading.current = true;
      unwrapResult(commands.botsTriggers(bot, { action: "list" }))
        .then((answer) => live && setView(answer))
        .catch(() => {})
        .finally(() => {
          reading.current = false;
        });
    };
    read();
    const timer = setInterval(read, RUNS_EVERY_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [bot]);
  return view;
}

export function TriggerRuns({ bot, view }: { bot: string; view: BotTriggerView | null }) {
  const runs = (view?.runs ?? []).slice(0, RUNS_SHOWN);
  if (runs.length === 0) return null;
  const name = (id: string) => view?.triggers.find((t) => t.id === id)?.config.name ?? "Removed trigger";
  return (
    <section aria-label="Trigger runs" className="flex flex-col gap-1 p-3">
      <h4 className="text-xs font-medium text-muted-foreground">Trigger runs</h4>
      <ul className="flex flex-col gap-1">
        {runs.map((run) => {
          const thread = ownThread(bot, run.conversation);
          return (
            <li key={run.id} className="flex flex-col rounded-md border border-hairline px-2 py-1">
              <span className="font-medium">{name(run.triggerId)}</span>
              <span className="text-meta text-muted-foreground">
                {EVENT_LABELS[run.event]} · {STATUS[run.status]} · {when(run.at)}
              </span>
              {run.detail && <span className="text-meta">{run.detail}</span>}
              {thread && (
                <button type="button" className={`${buttonClass} w-fit`} onClick={() => void openConversation(bot, thread)}>
                  Open conversation
                </button>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
