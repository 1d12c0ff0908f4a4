// One reply, split into its parts: Markdown, the bot's progress notes, and interfaces. In channels
// a reply is plain Markdown.
import { memo, useMemo } from "react";
import { BotMarkdown } from "./BotMarkdown";
import { conversationCopy } from "./conversation-copy";
import { InteractiveBlock } from "./InteractiveBlock";
import { displayOrder, splitReply, type RenderState } from "./reply-split";

const c = conversationCopy.reply;

type Props = {
  text: string;
  state: RenderState;
  /** Bot threads recognise the bot's own blocks; channels do not. */
  blocks: boolean;
  wide: boolean;
  interactive: boolean;
  onSend(text: string): Promise<boolean>;
};

export const ReplyBody = memo(function ReplyBody({ text, state, blocks, wide, interactive, onSend }: Props) {
  const parts = useMemo(() => (blocks ? displayOrder(splitReply(text, state)) : text.trim() === "" ? [] : [{ kind: "markdown" as const, text }]), [text, state, blocks]);
  return (
    <div className="flex flex-col gap-2">
      {parts.map((part, index) => {
        switch (part.kind) {
          case "markdown":
            return <BotMarkdown key={index} text={part.text} wide={wide} />;
          case "progress":
            return (
              <details key={index} className="text-meta text-muted-foreground">
                <summary className="cursor-pointer">{c.thinking}</summary>
                <p className="whitespace-pre-wrap pt-1">{part.text}</p>
              </details>
            );
          case "cut":
            return <p key={index} className="text-muted-foreground italic">{c.cutShort}</p>;
          case "ui":
            return <InteractiveBlock key={index} raw={part.raw} interactive={interactive} onSend={onSend} />;
        }
      })}
    </div>
  );
});
