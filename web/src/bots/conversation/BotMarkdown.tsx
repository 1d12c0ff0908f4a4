// Bot replies and other bot-written Markdown: GitHub-flavoured, raw HTML shown as text, links open
// only for https addresses, images shown by their text, and code blocks with a copy button. The
// reply style is for conversations; the compact style for notes and file panels.
import { memo, type ReactNode } from "react";
import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { imageRule, linkRule } from "../../lib/markdown-rules";
import { conversationCopy } from "./conversation-copy";
import { CopyButton } from "./CopyButton";

const c = conversationCopy.reply;

/** The text of a rendered node tree, as the code block's copy button copies it. */
function textOf(node: ReactNode): string {
  if (typeof node === "string" || typeof node === "number") return String(node);
  if (Array.isArray(node)) return node.map(textOf).join("");
  if (node && typeof node === "object" && "props" in node) return textOf((node.props as { children?: ReactNode }).children);
  return "";
}

function CodeBlock({ children }: { children?: ReactNode }) {
  const code = Array.isArray(children) ? children[0] : children;
  const className = (code as { props?: { className?: string } } | undefined)?.props?.className ?? "";
  const language = /language-(\S+)/.exec(className)?.[1] ?? "";
  const text = textOf(children).replace(/\n$/, "");
  return (
    <div className="my-2 overflow-hidden rounded-md border border-hairline bg-muted">
      <div className="flex items-center justify-between px-2 pt-1 text-meta text-muted-foreground">
        <span>{language}</span>
        <CopyButton text={text} label={c.copyCode} />
      </div>
      <pre className="overflow-x-auto px-2 pb-2 font-mono text-meta">{children}</pre>
    </div>
  );
}

const shared: Components = {
  a: linkRule((href) => href.startsWith("https://")),
  img: imageRule,
  pre: CodeBlock,
  code: ({ className, children }) => (className ? <code className={className}>{children}</code> : <code className="rounded bg-muted px-1 font-mono text-[0.9em]">{children}</code>),
};

const reply: Components = {
  ...shared,
  p: ({ children }) => <p className="my-3 first:mt-0 last:mb-0">{children}</p>,
  ul: ({ children }) => <ul className="my-2 ml-5 list-disc space-y-1 marker:text-muted-foreground">{children}</ul>,
  ol: ({ children }) => <ol className="my-2 ml-5 list-decimal space-y-1 marker:text-muted-foreground">{children}</ol>,
  h1: ({ children }) => <h2 className="mt-3 text-base font-semibold">{children}</h2>,
  h2: ({ children }) => <h2 className="mt-3 text-base font-semibold">{children}</h2>,
  h3: ({ children }) => <h3 className="mt-2 font-semibold">{children}</h3>,
  strong: ({ children }) => <strong className="font-semibold">{children}</strong>,
  hr: () => <hr className="my-4 border-hairline" />,
  blockquote: ({ children }) => <blockquote className="border-l border-hairline pl-3 text-muted-foreground">{children}</blockquote>,
  table: ({ children }) => (
    <div className="my-2 overflow-x-auto rounded-md border border-hairline">
      <table className="w-full border-collapse">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="bg-muted px-2 py-1 text-left font-medium">{children}</th>,
  td: ({ children }) => <td className="border-t border-hairline px-2 py-1">{children}</td>,
};

const compact: Components = {
  ...shared,
  p: ({ children }) => <p className="my-1.5 first:mt-0 last:mb-0">{children}</p>,
  ul: ({ children }) => <ul className="ml-4 list-disc marker:text-muted-foreground">{children}</ul>,
  ol: ({ children }) => <ol className="ml-4 list-decimal marker:text-muted-foreground">{children}</ol>,
  h1: ({ children }) => <p className="font-medium">{children}</p>,
  h2: ({ children }) => <p className="font-medium">{children}</p>,
  h3: ({ children }) => <p className="font-medium">{children}</p>,
  blockquote: ({ children }) => <blockquote className="border-l-2 border-hairline pl-2 text-muted-foreground">{children}</blockquote>,
  table: ({ children }) => (
    <div className="overflow-x-auto">
      <table className="border-collapse">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="border border-hairline px-1">{children}</th>,
  td: ({ children }) => <td className="border border-hairline px-1">{children}</td>,
};

const plugins = [remarkGfm];

export const BotMarkdown = memo(function BotMarkdown({ text, compactStyle = false, wide = false }: { text: string; compactStyle?: boolean; wide?: boolean }) {
  const body = (
    <Markdown remarkPlugins={plugins} components={compactStyle ? compact : reply}>
      {text}
    </Markdown>
  );
  if (compactStyle) return body;
  return (
    <div data-selectable className={`break-words leading-relaxed ${wide ? "" : "max-w-prose"}`}>
      {body}
    </div>
  );
});
