// The held MCP calls of one bot thread, as cards between the message list and the status line:
// the connection, target, tool and exact arguments of each, answered once by the person.
import { useState } from "react";
import type { ConversationRef } from "../../bindings/commands";
import { errorMessage } from "../../ipc/error-message";
import { useHeldToolCalls } from "../conversation/held-tool-calls";
import { botsApi } from "../shared/bots-api";

export const mcpCardCopy = {
  heading: "Wants to run a tool that needs your answer",
  connection: "Connection",
  connectionValue: (server: string, fingerprint: string) => `${server} · Connection ${fingerprint}`,
  reachedAt: "Reached at",
  tool: "Tool",
  hint: "The call runs with these arguments. Approving runs this call once. A change to them asks you again.",
  arguments: "Exact arguments",
  waiting: "Waiting for you in this conversation",
  once: "Approval applies once to this exact call. A configuration change still needs approval on its own card.",
  approve: "Approve this call",
  refuse: "Refuse",
  failed: (error: string) => `Could not record your answer: ${error}`,
};

type Props = { bot: string; thread: string };

export function McpApprovalCards({ bot, thread }: Props) {
  const { pending, setPending, read } = useHeldToolCalls(bot, thread);
  const [answering, setAnswering] = useState<Set<string>>(new Set());
  const [failure, setFailure] = useState<string | null>(null);
  const conversation: ConversationRef = { kind: "thread", id: thread };

  const answer = async (id: string, decision: "approve" | "reject") => {
    setAnswering((s) => new Set(s).add(id));
    try {
      await botsApi.mcpAnswer({ bot, conversation, id, decision });
      setFailure(null);
      setPending((list) => list.filter((p) => p.id !== id));
    } catch (error) {
      setFailure(mcpCardCopy.failed(errorMessage(error)));
      read();
    } finally {
      setAnswering((s) => {
        const next = new Set(s);
        next.delete(id);
        return next;
      });
    }
  };

  if (pending.length === 0 && failure === null) return null;
  const c = mcpCardCopy;
  return (
    <div className="flex flex-col gap-2 px-3 py-2">
      {failure !== null && (
        <p role="alert" className="text-meta text-destructive">
          {failure}
        </p>
      )}
      {pending.map((p) => {
        const busy = answering.has(p.id);
        return (
          <section key={p.id} id={`mcp-approval-${p.id}`} data-approval-id={p.id} aria-label={c.heading} tabIndex={-1} className="flex flex-col gap-1 rounded-md border border-hairline p-3">
            <h3 className="font-medium">{c.heading}</h3>
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 text-meta">
              <dt>{c.connection}</dt>
              <dd>{c.connectionValue(p.server, p.fingerprint)}</dd>
              <dt>{c.reachedAt}</dt>
              <dd className="break-all">{p.target}</dd>
              <dt>{c.tool}</dt>
              <dd>{p.tool}</dd>
            </dl>
            <p className="text-meta text-muted-foreground">{c.hint}</p>
            <pre aria-label={c.arguments} className="max-h-48 overflow-auto rounded bg-muted p-2 text-meta">
              {p.argumentsText}
            </pre>
            <p className="text-meta">{c.waiting}</p>
            <p className="text-meta text-muted-foreground">{c.once}</p>
            <div className="flex gap-2">
              <button type="button" disabled={busy} onClick={() => void answer(p.id, "approve")} className="rounded-md border border-hairline px-2 py-1 hover:bg-accent">
                {c.approve}
              </button>
              <button type="button" disabled={busy} onClick={() => void answer(p.id, "reject")} className="rounded-md border border-hairline px-2 py-1 hover:bg-accent">
                {c.refuse}
              </button>
            </div>
          </section>
        );
      })}
    </div>
  );
}

/** The cards as a strip above the composer: at most min(9 rem, 35 % of the nearest size container)
 *  high, the rest scrolls. */
export function McpApprovalStrip({ bot, thread }: Props) {
  return (
    <div data-approval-strip className="max-h-[min(9rem,35cqh)] shrink-0 overflow-y-auto">
      <McpApprovalCards bot={bot} thread={thread} />
    </div>
  );
}
