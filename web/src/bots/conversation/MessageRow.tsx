// One message of a conversation, and the reply that is streaming in: author, time, copy, the
// reply's activity, its body (an access card, the rendered reply, a picture) and its end state.
import { FileDown } from "lucide-react";
import { memo, useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { toast } from "sonner";
import { IpcRequestError } from "../../bindings/runtime";
import { errorMessage } from "../../ipc/error-message";
import { useActivityStore } from "../activity/bot-activity-store";
import { useConversationStore } from "./bot-conversation-store";
import { AccessCard } from "./AccessCard";
import { ActivityLine } from "../activity/ActivityLine";
import { BotAvatar } from "../shared/BotAvatar";
import { conversationCopy } from "./conversation-copy";
import { parseThreadKey, streamKey } from "./conversation-key";
import type { ChatMessage, TurnState } from "./conversation-types";
import { CopyButton } from "./CopyButton";
import { MessageImage } from "./MessageImage";
import { usePacedReveal } from "./paced-reveal";
import { fenceSpans, type RenderState } from "./reply-split";
import { ReplyBody } from "./ReplyBody";
import { SaveReplyDialog } from "./SaveReplyDialog";

const c = conversationCopy.view;

export type BotLook = { id: string; name: string; color: string };
const PLACEHOLDER_BOT: BotLook = { id: "bot", name: c.bot, color: "graphite" };

export const clockTime = (at: number) => new Date(at * 1000).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });

function Header({ name, at, copy, avatar, extra = null }: { name: string; at: number; copy: string | null; avatar: ReactNode; extra?: ReactNode }) {
  return (
    <div className="flex items-center gap-2">
      {avatar}
      <span className="font-medium">{name}</span>
      <time className="text-meta text-muted-foreground">{clockTime(at)}</time>
      {extra}
      {copy !== null && copy !== "" && <CopyButton text={copy} label={c.copyMessage} className="ml-auto opacity-60 hover:opacity-100" />}
    </div>
  );
}

function SaveReplyButton({ bot, thread, message }: { bot: string; thread: string; message: string }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button ref={button} type="button" aria-label={conversationCopy.report.button} title={conversationCopy.report.button} onClick={() => setOpen(true)} className="rounded p-1 text-muted-foreground opacity-60 hover:bg-accent hover:opacity-100">
        <FileDown size={12} aria-hidden />
      </button>
      {open && <SaveReplyDialog bot={bot} thread={thread} message={message} onClose={() => setOpen(false)} returnFocus={() => button.current} />}
    </>
  );
}

/** The reply text, revealed with pacing while it drains. */
function RevealedReply(props: { conversation: string; message: ChatMessage; stream: number | undefined; state: RenderState; wide: boolean; interactive: boolean; onSend(text: string): Promise<boolean> }) {
  const { conversation, message, stream } = props;
  const blocks = parseThreadKey(conversation) !== null;
  const spans = useMemo(() => (blocks ? fenceSpans(message.text) : []), [blocks, message.text]);
  const settled = useCallback(() => useConversationStore.getState().settled(conversation, message.id), [conversation, message.id]);
  const text = usePacedReveal(message.text, streamKey(conversation, stream ?? -1), spans, stream !== undefined, stream !== undefined ? settled : undefined);
  return <ReplyBody text={text} state={props.state} blocks={blocks} wide={props.wide} interactive={props.interactive} onSend={props.onSend} />;
}

type RowProps = {
  conversation: string;
  message: ChatMessage;
  bot: BotLook | null;
  turnState: TurnState | null;
  drainStream: number | undefined;
  wide: boolean;
  interactive: boolean;
  onSend(text: string): Promise<boolean>;
};

export const MessageRow = memo(function MessageRow({ conversation, message, bot, turnState, drainStream, wide, interactive, onSend }: RowProps) {
  const thread = parseThreadKey(conversation);
  const run = useActivityStore((s) => s.conversations[conversation]?.byReply[message.id]);
  if (message.author === "error") {
    return (
      <div data-message-id={message.id} tabIndex={-1} className="flex flex-col gap-1 px-3 py-2 outline-none">
        <ActivityLine run={run} />
        <p role="alert" className="text-destructive">{c.didNotCome(message.text)}</p>
      </div>
    );
  }
  if (message.author === "user") {
    const trigger = thread !== null && conversation.endsWith(`:auto-${message.id}`);
    const retry = () =>
      useConversationStore
        .getState()
        .retry(conversation, message.id)
        .catch((error) => toast.error(error instanceof IpcRequestError && error.kind === "turnNotInterrupted" ? c.notInterrupted : c.retryFailed, { description: errorMessage(error) }));
    return (
      <div data-message-id={message.id} tabIndex={-1} className="flex flex-col gap-1 px-3 py-2 outline-none">
        <Header
          name={trigger ? c.trigger : c.you}
          at={message.at}
          copy={message.text}
          avatar={<span aria-hidden className="flex size-6 items-center justify-center rounded bg-muted text-meta font-medium">{(trigger ? c.trigger : c.you)[0]}</span>}
        />
        {trigger ? (
          <details>
            <summary className="cursor-pointer text-muted-foreground">{c.triggerDetails}</summary>
            <p className="whitespace-pre-wrap pt-1">{message.text}</p>
          </details>
        ) : (
          message.text !== "" && <p data-selectable className="whitespace-pre-wrap break-words">{message.text}</p>
        )}
        {message.image && thread && <MessageImage bot={thread.bot} thread={thread.thread} image={message.image} />}
        {turnState === "interrupted" && (
          <p className="flex items-center gap-2 text-meta text-muted-foreground">
            {c.interrupted}
            <button type="button" onClick={() => void retry()} className="rounded border border-input px-2 py-0.5 text-foreground hover:bg-accent">
              {c.tryAgain}
            </button>
          </p>
        )}
      </div>
    );
  }
  const look = bot ?? PLACEHOLDER_BOT;
  const isRequest = message.request != null;
  const savable = thread !== null && /^[0-9a-f]{32}$/.test(thread.thread) && !isRequest && !message.stopped && message.text !== "" && drainStream === undefined;
  const state: RenderState = drainStream !== undefined ? "streaming" : message.stopped ? "cut" : "complete";
  return (
    <div data-message-id={message.id} tabIndex={-1} className="flex flex-col gap-1 px-3 py-2 outline-none">
      <Header
        name={look.name}
        at={message.at}
        copy={isRequest ? null : message.text}
        avatar={<BotAvatar name={look.name} seed={look.id} color={look.color} size="sm" />}
        extra={savable && thread ? <SaveReplyButton bot={thread.bot} thread={thread.thread} message={message.id} /> : null}
      />
      <ActivityLine run={run} />
      {isRequest ? (
        <AccessCard conversation={conversation} bot={thread?.bot ?? message.speaker ?? ""} message={message} />
      ) : message.stopped && message.text === "" ? (
        <p className="text-muted-foreground italic">{c.stoppedEmpty}</p>
      ) : (
        <RevealedReply conversation={conversation} message={message} stream={drainStream} state={state} wide={wide} interactive={interactive} onSend={onSend} />
      )}
      {message.image && thread && <MessageImage bot={thread.bot} thread={thread.thread} image={message.image} />}
      {message.stopped && message.text !== "" && <p className="text-meta text-muted-foreground">{c.stopped}</p>}
    </div>
  );
});

type LiveProps = { conversation: string; text: string; stream: number; author: BotLook | null; wide: boolean };

/** The reply being written: the author, the live activity and the text so far, or "Working…". */
export function LiveReply({ conversation, text, stream, author, wide }: LiveProps) {
  const blocks = parseThreadKey(conversation) !== null;
  const spans = useMemo(() => (blocks ? fenceSpans(text) : []), [blocks, text]);
  const shown = usePacedReveal(text, streamKey(conversation, stream), spans, true);
  const running = useActivityStore((s) => s.conversations[conversation]?.running ?? null);
  return (
    <div className="flex flex-col gap-1 px-3 py-2">
      {author && (
        <div className="flex items-center gap-2">
          <BotAvatar name={author.name} seed={author.id} color={author.color} size="sm" working />
          <span className="font-medium">{author.name}</span>
        </div>
      )}
      <ActivityLine run={running} />
      {text === "" && running === null ? (
        <span className="inline-flex w-fit items-center gap-1 rounded-full bg-muted px-2 py-0.5 text-meta">
          {c.working}
          {[0, 150, 300].map((delay) => (
            <span key={delay} className="size-1 animate-pulse rounded-full bg-foreground" style={{ animationDelay: `${delay}ms` }} />
          ))}
        </span>
      ) : (
        <ReplyBody text={shown} state="streaming" blocks={blocks} wide={wide} interactive={false} onSend={() => Promise.resolve(false)} />
      )}
    </div>
  );
}
