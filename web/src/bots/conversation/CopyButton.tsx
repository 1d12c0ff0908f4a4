// A button that copies a text, then reads "Copied" for a moment and announces it politely.
import { Check, Copy } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { conversationCopy } from "./conversation-copy";

const c = conversationCopy.reply;
const SHOWN_MS = 1500;

export function CopyButton({ text, label, className = "" }: { text: string; label: string; className?: string }) {
  // Counts successful copies: each one shows the word for the whole time again.
  const [copies, setCopies] = useState(0);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (copies === 0) return;
    setCopied(true);
    const timer = setTimeout(() => setCopied(false), SHOWN_MS);
    return () => clearTimeout(timer);
  }, [copies]);
  const copy = () =>
    navigator.clipboard.writeText(text).then(
      () => setCopies((n) => n + 1),
      () => toast.error(c.copyFailed),
    );
  return (
    <button type="button" aria-label={copied ? c.copied : label} title={copied ? c.copied : label} onClick={() => void copy()} className={`inline-flex items-center gap-1 rounded p-1 text-muted-foreground hover:bg-accent ${className}`}>
      {copied ? <Check size={12} aria-hidden /> : <Copy size={12} aria-hidden />}
      {/* The word shows beside the check mark while it holds, and is announced politely. */}
      <span aria-live="polite" data-copied-note className="text-meta">
        {copied ? c.copied : ""}
      </span>
    </button>
  );
}
