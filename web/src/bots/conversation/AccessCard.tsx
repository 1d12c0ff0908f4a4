// A bot's request for the person's permission, answered on the card: what is asked, the bot's
// reason, where the request stands, and Approve or Refuse while it waits.
import { toast } from "sonner";
import { errorMessage } from "../../ipc/error-message";
import { isPendingRequest, useConversation, useConversationStore } from "./bot-conversation-store";
import { useBotsStore } from "../page/bots-store";
import { conversationCopy } from "./conversation-copy";
import type { ChatMessage } from "./conversation-types";

const c = conversationCopy.access;

function Entry({ label, value }: { label: string; value: string }) {
  return (
    <div className="flex flex-col">
      <dt className="text-meta text-muted-foreground">{label}</dt>
      <dd className="whitespace-pre-wrap break-words">{value}</dd>
    </div>
  );
}

function Details({ message }: { message: ChatMessage }) {
  const request = message.request!;
  if (request.kind === "githubReview" && request.githubReview) {
    const { repository, review } = request.githubReview;
    return (
      <dl className="flex flex-col gap-1">
        <Entry label={c.pullRequest} value={`${repository} #${review.number}`} />
        <Entry label={c.headCommit} value={review.revision.headSha} />
        <Entry label={c.comment} value={review.draft.body} />
        {(review.draft.comments ?? []).map((comment, i) => (
          <Entry key={i} label={`${comment.path}:${comment.line} · ${comment.side}`} value={comment.body} />
        ))}
      </dl>
    );
  }
  if (request.kind === "configuration" && request.configuration) {
    const change = request.configuration;
    const entries: [string, string][] = [];
    if (change.operation === "updateInstructions") entries.push([c.instructions, (change.instructions ?? "").trim()]);
    if (change.operation === "addSkill") entries.push([c.name, change.name ?? ""], [c.folder, change.path ?? ""]);
    if (change.operation === "addMcpUrl") entries.push([c.name, change.name ?? ""], [c.url, change.url ?? ""]);
    if (change.operation === "addMcpCommand")
      entries.push([c.name, change.name ?? ""], [c.command, change.command ?? ""], [c.arguments, change.args && change.args.length > 0 ? JSON.stringify(change.args) : c.none]);
    if (change.operation === "createBot") entries.push([c.name, change.name ?? ""], [c.instructions, change.instructions ?? ""]);
    return (
      <dl className="flex flex-col gap-1">
        {entries.map(([label, value]) => <Entry key={label} label={label} value={value} />)}
        {change.operation === "createBot" && <p className="text-meta text-muted-foreground">{c.createBotHint}</p>}
      </dl>
    );
  }
  return (
    <ul className="flex flex-wrap gap-1">
      {(request.items ?? []).map((item, i) => (
        <li key={i} className="rounded-full border border-hairline px-2 py-0.5 font-mono text-meta">{item}</li>
      ))}
    </ul>
  );
}

export function accessHeading(message: ChatMessage): string {
  const request = message.request!;
  const kind = request.kind ?? "project";
  if (kind === "configuration") return c.operations[request.configuration?.operation ?? ""] ?? c.headings.configuration;
  return c.headings[kind] ?? c.other;
}

export function AccessCard({ conversation, bot, message }: { conversation: string; bot: string; message: ChatMessage }) {
  const deciding = useConversation(conversation).deciding[message.id] === true;
  const request = message.request!;
  const pending = isPendingRequest(message);
  const review = request.kind === "githubReview";
  const stateText = request.state === "approved" ? (review ? c.published : request.kind === "configuration" ? c.applied : c.granted) : request.state === "denied" ? c.refused : c.waiting;
  const answer = (approve: boolean) =>
    useConversationStore
      .getState()
      .decideAccess(conversation, bot, message.id, approve)
      .then(() => {
        if (approve && request.configuration?.operation === "createBot") void useBotsStore.getState().load().catch(() => {});
      })
      .catch((error) => toast.error(c.failed, { description: errorMessage(error) }));
  return (
    <section className="flex flex-col gap-2 rounded-md border border-hairline p-3">
      <h4 className="font-medium">{accessHeading(message)}</h4>
      <Details message={message} />
      {message.text !== "" && <p className="whitespace-pre-wrap">{message.text}</p>}
      <p className="text-meta text-muted-foreground">{stateText}</p>
      {pending && (
        <div className="flex gap-2">
          <button type="button" disabled={deciding} onClick={() => void answer(true)} className="rounded-md bg-primary px-3 py-1 text-primary-foreground disabled:opacity-50">
            {review ? c.postReview : c.approve}
          </button>
          <button type="button" disabled={deciding} onClick={() => void answer(false)} className="rounded-md border border-input px-3 py-1 hover:bg-accent disabled:opacity-50">
            {c.refuse}
          </button>
        </div>
      )}
    </section>
  );
}
