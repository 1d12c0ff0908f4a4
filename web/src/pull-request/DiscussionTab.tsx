// The discussion of a pull request: a composer, the inline review threads with replying and
// resolving, and the conversation of comments and reviews.
import { useState } from "react";
import { toast } from "sonner";
import type { ReviewThread } from "../bindings/commands";
import { unwrapResult } from "../bindings/runtime";
import { relativeTime } from "../changes/relative-time";
import { commands } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import { conversationOrder, isLongText, isoSeconds } from "./conversation";
import { useDiscussionStore } from "./discussion-store";
import { MarkdownBody } from "./MarkdownBody";
import { pullRequestCopy } from "./pull-request-copy";
import { fieldClass, Note, primarySmallButton, smallButton } from "./ui";

const copy = pullRequestCopy.discussion;

function Body({ text }: { text: string }) {
  const [open, setOpen] = useState(false);
  if (!isLongText(text)) return <MarkdownBody text={text} />;
  return (
    <div>
      <div className={open ? "" : "line-clamp-6"}>
        <MarkdownBody text={text} />
      </div>
      <button type="button" className="text-meta text-muted-foreground underline" onClick={() => setOpen(!open)}>
        {open ? copy.showLess : copy.showMore}
      </button>
    </div>
  );
}

/** A text area with a send button; `send` throws on failure. */
function Composer({ label, placeholder, sendLabel, onSend, onCancel }: {
  label: string;
  placeholder?: string;
  sendLabel: string;
  onSend: (text: string) => Promise<void>;
  onCancel?: () => void;
}) {
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const send = async () => {
    setSending(true);
    try {
      await onSend(text);
      setText("");
    } catch {
      // The caller shows the failure.
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="flex flex-col gap-1.5">
      <textarea aria-label={label} placeholder={placeholder} rows={3} className={fieldClass} value={text} onChange={(e) => setText(e.target.value)} />
      <div className="flex gap-2">
        <button type="button" className={primarySmallButton} disabled={sending || text.trim() === ""} onClick={() => void send()}>
          {sending ? copy.sending : sendLabel}
        </button>
        {onCancel && (
          <button type="button" className={smallButton} onClick={onCancel}>
            {copy.cancel}
          </button>
        )}
      </div>
    </div>
  );
}

function Thread({ worktreePath, thread, readAt, refresh }: { worktreePath: string; thread: ReviewThread; readAt: number; refresh: () => void }) {
  const [replying, setReplying] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const place = thread.line == null ? thread.path : `${thread.path}:${thread.line}`;
  const reply = async (body: string) => {
    setFailure(null);
    try {
      await unwrapResult(commands.replyToReviewThread(worktreePath, thread.id, body));
      setReplying(false);
      refresh();
    } catch (error) {
      setFailure(errorMessage(error));
      throw error;
    }
  };
  const resolve = async () => {
    setFailure(null);
    try {
      await unwrapResult(commands.resolveReviewThread(worktreePath, thread.id, !thread.resolved));
      refresh();
    } catch (error) {
      setFailure(errorMessage(error));
    }
  };
  return (
    <li aria-label={place} className="flex flex-col gap-1.5 rounded-md border border-hairline p-2">
      <div className="flex flex-wrap items-center gap-2 text-meta">
        <span data-selectable className="font-mono">{place}</span>
        {thread.resolved && <span className="text-[var(--diff-added)]">{copy.resolved}</span>}
        {thread.outdated && <span className="text-muted-foreground">{copy.outdated}</span>}
      </div>
      {thread.comments.map((comment) => (
        <div key={comment.id}>
          <p className="text-meta text-muted-foreground">{copy.commentHeader(comment.author, relativeTime(isoSeconds(comment.createdAt), readAt))}</p>
          <Body text={comment.body} />
        </div>
      ))}
      {replying ? (
        <Composer label={copy.replyIn(thread.path)} sendLabel={copy.reply} onSend={reply} onCancel={() => setReplying(false)} />
      ) : (
        <div className="flex gap-2">
          <button type="button" className={smallButton} onClick={() => setReplying(true)}>
            {copy.reply}
          </button>
          <button type="button" className={smallButton} onClick={() => void resolve()}>
            {thread.resolved ? copy.reopen : copy.resolve}
          </button>
        </div>
      )}
      {failure && <Note tone="removed" role="alert">{failure}</Note>}
    </li>
  );
}

export function DiscussionTab({ worktreePath, number }: { worktreePath: string; number: number }) {
  const entry = useDiscussionStore((s) => s.entries[worktreePath]);
  const [postFailure, setPostFailure] = useState<string | null>(null);
  const refresh = () => void useDiscussionStore.getState().refresh(worktreePath, number);

  const post = async (body: string) => {
    setPostFailure(null);
    try {
      await unwrapResult(commands.commentOnPullRequest(worktreePath, number, body));
      toast.success(copy.posted);
      refresh();
    } catch (error) {
      setPostFailure(copy.postFailed(errorMessage(error)));
      throw error;
    }
  };

  let content;
  if (entry === undefined) content = <Note role="status">{copy.reading}</Note>;
  else if (entry.status === "error") content = <Note tone="removed" role="alert">{copy.readFailed(entry.message)}</Note>;
  else {
    const { comments, reviews, threads, threadsError } = entry.discussion;
    const items = conversationOrder(comments, reviews);
    content = (
      <>
        {threadsError && <Note tone="removed" role="alert">{copy.threadsFailed(threadsError)}</Note>}
        {items.length === 0 && threads.length === 0 && <Note>{copy.empty}</Note>}
        {threads.length > 0 && (
          <section aria-label={copy.threads} className="flex flex-col gap-2">
            <h3 className="text-meta font-medium text-muted-foreground">{copy.threads}</h3>
            <ul className="flex flex-col gap-2">
              {threads.map((thread) => (
                <Thread key={thread.id} worktreePath={worktreePath} thread={thread} readAt={entry.readAt} refresh={refresh} />
              ))}
            </ul>
          </section>
        )}
        {items.length > 0 && (
          <section aria-label={copy.conversation} className="flex flex-col gap-2">
            <h3 className="text-meta font-medium text-muted-foreground">{copy.conversation}</h3>
            <ul className="flex flex-col gap-3">
              {items.map((item, index) => {
                const when = relativeTime(item.time, entry.readAt);
                if (item.kind === "comment") {
                  return (
                    <li key={`c${item.comment.id}`}>
                      <p className="text-meta text-muted-foreground">{copy.commentHeader(item.comment.author, when)}</p>
                      <Body text={item.comment.body} />
                    </li>
                  );
                }
                const { review } = item;
                return (
                  <li key={`r${index}`}>
                    <p className="text-meta text-muted-foreground">{copy.reviewHeader(review.author, copy.verdicts[review.verdict], when)}</p>
                    {review.body.trim() !== "" && <Body text={review.body} />}
                  </li>
                );
              })}
            </ul>
          </section>
        )}
      </>
    );
  }

  return (
    <div className="flex flex-col gap-3">
      <Composer label={copy.comment} placeholder={copy.commentPlaceholder} sendLabel={copy.send} onSend={post} />
      {postFailure && <Note tone="removed" role="alert">{postFailure}</Note>}
      {content}
    </div>
  );
}
