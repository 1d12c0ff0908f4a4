// The conversation of a pull request: comments and reviews in one list by time, and which bodies
// are long enough to clamp.
import type { DiscussionComment, ReviewSummary } from "../bindings/commands";
import { charCount } from "../lib/characters";

export type ConversationItem = { kind: "comment"; comment: DiscussionComment; time: number } | { kind: "review"; review: ReviewSummary; time: number };

/** An ISO time in whole seconds since 1970; 0 when it cannot be read. */
export function isoSeconds(text: string): number {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? Math.floor(ms / 1000) : 0;
}

/** Oldest first; at equal times comments come before reviews, each in their own order. */
export function conversationOrder(comments: readonly DiscussionComment[], reviews: readonly ReviewSummary[]): ConversationItem[] {
  const items: ConversationItem[] = [
    ...comments.map((comment) => ({ kind: "comment" as const, comment, time: isoSeconds(comment.createdAt) })),
    ...reviews.map((review) => ({ kind: "review" as const, review, time: isoSeconds(review.submittedAt) })),
  ];
  // The sort is stable and comments were listed first, so equal times keep that order.
  return items.sort((a, b) => a.time - b.time);
}

export const LONG_TEXT_CHARS = 320;
export const LONG_TEXT_LINES = 8;

/** A body shown clamped, with "Show more"; its length counts characters (code points), its lines
 * end at LF, CR or CRLF, as the Markdown reader ends them. */
export function isLongText(body: string): boolean {
  return charCount(body) > LONG_TEXT_CHARS || body.split(/\r\n|\r|\n/).length > LONG_TEXT_LINES;
}
