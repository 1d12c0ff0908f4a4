// The Activity tab of the bots page's work panel: what needs the person in the open conversation,
// the work the bot started in agent teams, the commands it left running, its connections' deliveries
// and its trigger runs. For a channel, the needs and one work list per member bot.
import * as Collapsible from "@radix-ui/react-collapsible";
import { ChevronRight, Square } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { BotSummary, PendingView, RunningCommand } from "../../bindings/commands";
import { errorMessage } from "../../ipc/error-message";
import { appEvents } from "../../ipc/events";
import { activityCopy } from "./ActivityCopy";
import { channelOrigin } from "./ActivityRules";
import { ConnectionActivity, TriggerRuns, useTriggerRuns } from "./ActivityTriggerSections";
import { ActivityWorkList } from "./ActivityWorkList";
import { quietly } from "./ActivityWorkStore";
import { pendingRequestsOf, useConversationStore } from "../conversation/bot-conversation-store";
import { useBotInspectorStore } from "../page/bot-inspector-store";
import { botsApi } from "../shared/bots-api";
import { channelKey, threadKey } from "../conversation/conversation-key";
import { useHeldToolCalls } from "../conversation/held-tool-calls";
import { useDecisionTargetStore } from "./decision-target-store";
import { useToolApprovalJumpStore } from "./tool-approval-jump-store";

const c = activityCopy.panel;

/** Closes the overlay panel, when the panel is one, and has the conversation jump to the message. */
function jumpTo(thread: string, message: string) {
  const inspector = useBotInspectorStore.getState();
  if (inspector.drawer) inspector.closeDrawer();
  useDecisionTargetStore.getState().set({ thread, message });
}

/**
 * What waits in a conversation: each access request a button that jumps to it, and for a bot
 * thread each held tool call a button that focuses its card.
 */
function NeedsSection({ conversation, held = [] }: { conversation: string | null; held?: PendingView[] }) {
  const state = useConversationStore((s) => (conversation === null ? undefined : s.threads[conversation]));
  const pending = state ? pendingRequestsOf(state) : [];
  if (conversation === null || pending.length + held.length === 0) return null;
  return (
    <section className="space-y-1 border-b border-hairline p-3" aria-label={c.needsYou}>
      <h3 className="flex items-center gap-2 font-medium">
        {c.needsYou}
        <span className="rounded-full bg-attention px-1.5 text-xs text-background">{pending.length + held.length}</span>
      </h3>
      <p className="text-xs text-muted-foreground">{c.inThisConversation}</p>
      {pending.map((message) => (
        <button
          key={message.id}
          type="button"
          className="block w-full truncate rounded-md px-2 py-1 text-left hover:bg-accent"
          onClick={() => jumpTo(conversation, message.id)}
        >
          {message.text.trim() || c.openRequest}
        </button>
      ))}
      {held.map((call) => (
        <button
          key={call.id}
          type="button"
          className="block w-full truncate rounded-md px-2 py-1 text-left hover:bg-accent"
          onClick={() => useToolApprovalJumpStore.getState().request(call.id)}
        >
          {c.goToToolApproval(call.tool)}
        </button>
      ))}
    </section>
  );
}

/** The bot's background commands: read on mount and whenever a terminal exits or its commands change. */
function useRunningCommands(bot: string): RunningCommand[] {
  const [commands, setCommands] = useState<RunningCommand[]>([]);
  const latest = useRef(0);
  useEffect(() => {
    let live = true;
    const read = () => {
      const ticket = ++latest.current;
      botsApi.runningCommands(bot).then(
        (list) => live && ticket === latest.current && setCommands(list),
        () => {},
      );
    };
    read();
    const subscriptions = [
      appEvents.terminalExit.listen(read),
      appEvents.botCommandsChanged.listen(({ payload }) => payload.bot === bot && read()),
    ].map(quietly);
    return () => {
      live = false;
      for (const s of subscriptions) void s.then((unlisten) => unlisten());
    };
  }, [bot]);
  return commands;
}

function CommandsSection({ bot }: { bot: string }) {
  const commands = useRunningCommands(bot);
  if (commands.length === 0) return null;
  const stop = (session: string) =>
    botsApi.stopCommand(bot, session).catch((failure) => toast.error(c.stopFailed, { description: errorMessage(failure) }));
  return (
    <section className="space-y-2 border-t border-hairline p-3" aria-label={c.commands}>
      <h3 className="font-medium">{c.commands}</h3>
      <ul className="space-y-2">
        {commands.map((command) => (
          <li key={command.session} className="space-y-1">
            <div className="flex items-center gap-2">
              <span aria-hidden className={`size-2 shrink-0 rounded-full ${command.running ? "bg-live" : "border border-muted-foreground"}`} />
              <code className="min-w-0 flex-1 truncate font-mono text-xs">{command.command}</code>
              <span className="text-xs text-muted-foreground">{command.running ? c.commandRunning : c.commandEnded}</span>
              {command.running && (
                <button type="button" aria-label={c.stopCommand(command.command)} onClick={() => void stop(command.session)} className="rounded p-1 hover:bg-accent">
                  <Square size={12} aria-hidden />
                </button>
              )}
            </div>
            <Collapsible.Root>
              <Collapsible.Trigger className="group flex items-center gap-1 text-xs text-muted-foreground hover:text-foreground">
                <ChevronRight size={12} className="transition-transform group-data-[state=open]:rotate-90" aria-hidden />
                {c.output}
              </Collapsible.Trigger>
              <Collapsible.Content>
                <pre className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap rounded bg-muted p-2 font-mono text-xs">{command.output || c.nothingPrinted}</pre>
              </Collapsible.Content>
            </Collapsible.Root>
          </li>
        ))}
      </ul>
    </section>
  );
}

type BotProps = { bot: Pick<BotSummary, "id" | "name" | "color">; thread: string | null };

/** A bot's panel on its open thread. */
export function BotActivityPanel({ bot, thread }: BotProps) {
  const triggers = useTriggerRuns(bot.id);
  const held = useHeldToolCalls(bot.id, thread).pending;
  return (
    <div>
      <NeedsSection conversation={thread === null ? null : threadKey(bot.id, thread)} held={held} />
      {/* Runs below are work too: the list does not call the bot idle above them. */}
      <ActivityWorkList bot={bot} origin={null} header={false} inWorkPanel quietWhenEmpty={(triggers?.runs.length ?? 0) > 0} />
      <CommandsSection bot={bot.id} />
      <ConnectionActivity bot={bot.id} />
      <TriggerRuns bot={bot.id} view={triggers} />
    </div>
  );
}

type ChannelProps = { channel: string; members: Pick<BotSummary, "id" | "name" | "color">[] };

/** A channel's panel: its needs, then the work each loaded member bot started from it. */
export function ChannelActivityPanel({ channel, members }: ChannelProps) {
  return (
    <div>
      <NeedsSection conversation={channelKey(channel)} />
      {members.map((member) => (
        <ActivityWorkList key={member.id} bot={member} origin={channelOrigin(member.id, channel)} inWorkPanel />
      ))}
    </div>
  );
}
