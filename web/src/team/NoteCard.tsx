// A team note on the map: its name and text, the buttons to open, edit or remove it, and the
// handle that links it to a member.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Info, Pencil, Trash2 } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent } from "react";
import { useRightPanelStore } from "../stores/right-panel-store";
import type { Member } from "./member-status";
import { useNoteDrafts } from "./note-drafts";
import { teamCopy } from "./team-copy";
import { NOTE_HEIGHT } from "./team-layout";
import { useTeamStore } from "./team-store";
import type { TeamNote } from "./team-types";

const n = teamCopy.notes;
const COLLAPSED = 96;
const EXPANDED_MAX = 288;

type Props = {
  note: TeamNote;
  linkable: Member[];
  linked: boolean;
  selected: boolean;
  onHeight: (height: number) => void;
  onHandleDown: (event: PointerEvent) => void;
  /** True right after a drag, so the click that ends it does nothing. */
  swallowClick: () => boolean;
};

export function NoteCard({ note, linkable, linked, selected, onHeight, onHandleDown, swallowClick }: Props) {
  const team = useTeamStore.getState;
  const ref = useRef<HTMLDivElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  const [confirming, setConfirming] = useState(false);
  const [more, setMore] = useState(false);
  const [tall, setTall] = useState(false);
  const [scrolls, setScrolls] = useState(false);
  const [menuOpen, setMenuOpen] = useState(false);
  const ref_ = { worktree: note.worktree, name: note.name };

  useEffect(() => {
    const element = ref.current;
    if (!element) return;
    const observer = new ResizeObserver(() => onHeight(element.offsetHeight || NOTE_HEIGHT));
    observer.observe(element);
    return () => observer.disconnect();
  }, [onHeight]);

  useLayoutEffect(() => {
    const text = textRef.current;
    if (!text) return;
    setTall(text.scrollHeight > COLLAPSED);
    setScrolls(text.scrollHeight > EXPANDED_MAX);
  }, [note.body]);

  const reveal = () => {
    team().selectNote(ref_);
    useRightPanelStore.getState().selectSection("notes");
  };

  return (
    <div
      ref={ref}
      role="group"
      aria-label={n.title(note.name)}
      data-note={note.name}
      data-selected={selected ? "true" : undefined}
      onClick={(event) => {
        if (swallowClick() || (event.target as Element).closest("button, textarea, [data-note-text]")) return;
        reveal();
      }}
      className={`relative w-full rounded-[var(--radius)] border bg-card text-ui shadow-md ${selected ? "border-agent" : "border-border"}`}
    >
      <div className="flex items-center gap-1 border-b border-hairline px-2 py-1">
        <span className="min-w-0 flex-1 truncate font-medium" title={note.name}>
          {note.name}
        </span>
        <button type="button" aria-label={n.showDetails} title={n.showDetails} onClick={reveal} className="rounded p-1 text-muted-foreground hover:bg-accent">
          <Info size={13} />
        </button>
        <button
          type="button"
          aria-label={n.editNote}
          title={n.editNote}
          onClick={() => {
            useNoteDrafts.getState().startEdit(note.worktree, note.name, note.body);
            reveal();
          }}
          className="rounded p-1 text-muted-foreground hover:bg-accent"
        >
          <Pencil size={13} />
        </button>
        {confirming ? (
          <button
            type="button"
            onClick={() => void team().removeNote(note.worktree, note.name)}
            onBlur={() => setConfirming(false)}
            className="rounded bg-destructive px-1.5 text-meta text-background"
          >
            {n.confirmRemoval}
          </button>
        ) : (
          <button type="button" aria-label={n.removeNote} title={n.removeNote} onClick={() => setConfirming(true)} className="rounded p-1 text-muted-foreground hover:bg-accent">
            <Trash2 size={13} />
          </button>
        )}
      </div>
      <div
        ref={textRef}
        tabIndex={more && scrolls ? 0 : undefined}
        data-note-text
        data-selectable
        className={`whitespace-pre-wrap px-2.5 py-2 ${more ? "max-h-[288px] overflow-auto" : "max-h-[96px] overflow-hidden"} ${note.body === "" ? "text-muted-foreground" : ""}`}
      >
        {note.body === "" ? n.empty : note.body}
      </div>
      {tall && (
        <button type="button" onClick={() => setMore(!more)} className="w-full border-t border-hairline py-0.5 text-meta text-muted-foreground hover:bg-accent">
          {more ? n.showLess : n.showMore}
        </button>
      )}
      {linkable.length > 0 ? (
        <DropdownMenu.Root open={menuOpen} onOpenChange={setMenuOpen}>
          <DropdownMenu.Trigger asChild>
            <button
              type="button"
              aria-label={n.linkHandle}
              title={n.linkHandle}
              data-handle="right"
              onPointerDown={(event) => {
                if (event.button !== 0) return;
                // The press starts a connection drag; a plain click opens the member menu.
                event.preventDefault();
                onHandleDown(event);
              }}
              onClick={() => setMenuOpen(true)}
              className="absolute top-1/2 -left-1 size-2.5 -translate-y-1/2 cursor-crosshair rounded-full border border-ring bg-card"
            />
          </DropdownMenu.Trigger>
          <DropdownMenu.Portal>
            <DropdownMenu.Content className="z-50 min-w-40 rounded-md border bg-popover p-1 text-popover-foreground">
              {linkable.map((member) => (
                <DropdownMenu.Item
                  key={member.id}
                  onSelect={() => void team().linkNote(note.worktree, note.name, member.id)}
                  className="cursor-default rounded px-2 py-1 outline-none data-[highlighted]:bg-accent"
                >
                  {member.role}
                </DropdownMenu.Item>
              ))}
            </DropdownMenu.Content>
          </DropdownMenu.Portal>
        </DropdownMenu.Root>
      ) : (
        linked && <span aria-hidden className="absolute top-1/2 -left-1 size-2 -translate-y-1/2 rounded-full bg-ring" />
      )}
    </div>
  );
}
