// "Find a node": a search over the worktree's members and the notes shown on the map; picking
// one centres it.
import * as Dialog from "@radix-ui/react-dialog";
import { Bot, StickyNote, SquareTerminal, User } from "lucide-react";
import { useState, type ReactNode } from "react";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import { isPlainShell, type Member } from "./member-status";
import { teamCopy } from "./team-copy";
import type { TeamNote } from "./team-types";

const m = teamCopy.map;

export type SearchEntry = { key: string; name: string; kind: string; detail: string; icon: ReactNode; member?: Member; note?: TeamNote };

export function searchEntries(members: Member[], notes: TeamNote[]): SearchEntry[] {
  const memberEntries = members.map((member): SearchEntry => {
    const shell = isPlainShell(member);
    const kind = shell ? m.kindShell : member.kind === "bot" ? m.kindBot : m.kindAgent;
    const icon = shell ? (
      <SquareTerminal size={14} aria-hidden />
    ) : member.kind === "bot" ? (
      <Bot size={14} aria-hidden />
    ) : member.harness !== null ? (
      <AgentBrandIcon harness={member.harness} size={14} />
    ) : (
      <User size={14} aria-hidden />
    );
    return { key: member.id, name: member.role, kind, detail: member.task, icon, member };
  });
  const noteEntries = notes.map((note): SearchEntry => ({
    key: `note:${note.name}`,
    name: note.name,
    kind: m.kindNote,
    detail: note.body,
    icon: <StickyNote size={14} aria-hidden />,
    note,
  }));
  return [...memberEntries, ...noteEntries];
}

export function matchesQuery(entry: Pick<SearchEntry, "name" | "kind" | "detail">, query: string): boolean {
  return `${entry.name} ${entry.kind} ${entry.detail}`.toLowerCase().includes(query.trim().toLowerCase());
}

export function SearchDialog({ entries, open, onOpenChange, onPick }: { entries: SearchEntry[]; open: boolean; onOpenChange: (open: boolean) => void; onPick: (entry: SearchEntry) => void }) {
  const [query, setQuery] = useState("");
  // Every opening starts with an empty query, also when the map opens the dialog itself (the
  // field's own autofocus means the dialog's open-focus hook does not run).
  const [wasOpen, setWasOpen] = useState(open);
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) setQuery("");
  }
  const matches = entries.filter((entry) => matchesQuery(entry, query));
  const pick = (entry: SearchEntry) => {
    onOpenChange(false);
    onPick(entry);
  };
  return (
    <Dialog.Root
      open={open}
      onOpenChange={onOpenChange}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          className="fixed top-[20%] left-1/2 z-50 flex w-[min(28rem,calc(100vw-2rem))] -translate-x-1/2 flex-col gap-2 rounded-lg border bg-popover p-3 text-popover-foreground shadow-xl"
        >
          <Dialog.Title className="sr-only">{m.search}</Dialog.Title>
          <Dialog.Description className="sr-only">{m.searchDescription}</Dialog.Description>
          <input
            autoFocus
            aria-label={m.searchLabel}
            placeholder={m.searchPlaceholder}
            value={query}
            onChange={(e) => setQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && matches[0]) {
                e.preventDefault();
                pick(matches[0]);
              }
            }}
            className="h-8 rounded-md border border-input bg-transparent px-2"
          />
          <ul role="listbox" aria-label={m.searchLabel} className="max-h-[min(18rem,45vh)] overflow-y-auto">
            {matches.length === 0 && <li className="px-2 py-1.5 text-muted-foreground">{m.noMatches}</li>}
            {matches.map((entry) => (
              <li key={entry.key} role="option" aria-selected={false}>
                <button type="button" onClick={() => pick(entry)} className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left hover:bg-accent">
                  {entry.icon}
                  <span className="truncate">{entry.name}</span>
                  <span className="text-meta text-muted-foreground">{entry.kind}</span>
                  <span className="min-w-0 flex-1 truncate text-meta text-muted-foreground">{entry.detail}</span>
                </button>
              </li>
            ))}
          </ul>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
