// A comment or review body from GitHub: Markdown whose raw HTML shows as plain text, with links
// that open in the system browser and images shown by their text (they would load from anywhere).
import Markdown, { type Components } from "react-markdown";
import { imageRule, linkRule } from "../lib/markdown-rules";

const components: Components = {
  a: linkRule(() => true),
  img: imageRule,
  pre: ({ children }) => <pre className="my-1 overflow-x-auto rounded bg-muted p-2 font-mono text-meta">{children}</pre>,
  code: ({ children }) => <code className="font-mono">{children}</code>,
  ul: ({ children }) => <ul className="ml-4 list-disc">{children}</ul>,
  ol: ({ children }) => <ol className="ml-4 list-decimal">{children}</ol>,
  p: ({ children }) => <p className="my-1">{children}</p>,
};

export function MarkdownBody({ text }: { text: string }) {
  return (
    <div data-selectable className="break-words">
      <Markdown components={components}>
        {text}
      </Markdown>
    </div>
  );
}
