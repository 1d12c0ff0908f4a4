// The notes of a worktree's team: the list with search, the new-note section, and the detail of
// the selected note with editing, conflicts, map visibility and the members it is linked to.
import { ArrowLeft, MapPin, MapPinOff, StickyNote } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { BotMarkdown } from "../bots/conversation/BotMarkdown";
import { useAgentCatalogStore } from "../stores/agent-catalog-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { buttonClass, destructiveButtonClass, inputClass, primaryButtonClass } from "../workspace/dialogs/dialog-frame";
import { AgentBrandIcon } from "../workspace/AgentBrandIcon";
import type { Member } from "./member-status";
import { draftKey, EMPTY_NEW_NOTE, hasContent, useNoteDrafts } from "./note-drafts";
import { NewNoteForm } from "./NewNoteForm";
import { NoteTextField } from "./NoteTextField";
import { teamCopy } from "./team-copy";
import { memberLabels, panelLinkEligible } from "./team-labels";
import { noteVisibilityKey, useTeamStore } from "./team-store";
import type { TeamNote } from "./team-types";

const n = teamCopy.notes;

/** Moves the focus, on the next frame, to what `pick` finds in `root` (the element is often not drawn yet). */
function focusLater(root: HTMLElement | null, pick: (root: HTMLElement) => HTMLElement | null | undefined) {
  requestAnimationFrame(() => {
    if (root?.isConnected) pick(root)?.focus();
  });
}

const byAttribute = (selector: string) => (root: HTMLElement) => root.querySelector<HTMLElement>(selector);
const noteTitle = byAttribute("[data-note-title]");
const newNoteButton = byAttribute("[data-new-note]");
const noteEntry = (name: string) => (root: HTMLElement) =>
  [...root.querySelectorAll<HTMLElement>("[data-note-entry]")].find((entry) => entry.dataset.noteEntry === name);

export function noteMatches(note: TeamNote, query: string): boolean {
  const q = query.trim().toLowerCase();
  return note.name.toLowerCase().includes(q) || note.body.toLowerCase().includes(q);
}

function NoteEditor({ note, onDone }: { note: TeamNote; onDone: () => void }) {
  const draft = useNoteDrafts((s) => s.edits[draftKey(note.worktree, note.name)]);
  const drafts = useNoteDrafts.getState;
  if (!draft) return null;
  const changed = draft.text !== draft.base;
  const save = async (anyway: boolean) => {
    const current = drafts().edits[draftKey(note.worktree, note.name)];
    if (!current || current.saving) return;
    drafts().updateEdit(note.worktree, note.name, { saving: true });
    const expected = anyway ? note.body : current.base;
    const outcome = await useTeamStore.getState().saveNote(note.worktree, note.name, expected, current.text);
    if (outcome === "saved") {
      drafts().endEdit(note.worktree, note.name);
      onDone();
    }
    // The draft keeps the text editing began from, through any number of conflicts.
    else if (outcome === "conflict") drafts().updateEdit(note.worktree, note.name, { conflict: true });
    drafts().updateEdit(note.worktree, note.name, { saving: false });
  };
  return (
    <div className="flex flex-col gap-2">
      {draft.conflict && (
        <div role="alert" className="rounded-md border border-attention/40 p-2">
          <p>{teamCopy.noteChanged}</p>
          <p className="mt-1 max-h-24 overflow-auto whitespace-pre-wrap text-muted-foreground">
            {n.currentVersion}: {note.body === "" ? n.empty : note.body}
          </p>
        </div>
      )}
      <NoteTextField
        label={n.title(note.name)}
        value={draft.text}
        autoFocus
        readOnly={draft.saving}
        onChange={(text) => drafts().updateEdit(note.worktree, note.name, { text })}
        onSave={() => {
          if (!draft.conflict && changed) void save(false);
        }}
      />
      {changed && <span className="text-meta text-attention">{n.unsavedDraft}</span>}
      <div className="flex justify-end gap-2">
        <button
          type="button"
          onClick={() => {
            drafts().endEdit(note.worktree, note.name);
            onDone();
          }}
          className={buttonClass}
        >
          {changed ? n.discardDraft : n.cancel}
        </button>
        {draft.conflict ? (
          <button type="button" disabled={draft.saving} onClick={() => void save(true)} className={buttonClass}>
            {n.saveAnyway}
          </button>
        ) : (
          <button type="button" disabled={draft.saving || !changed} onClick={() => void save(false)} className={primaryButtonClass}>
            {n.save}
          </button>
        )}
      </div>
    </div>
  );
}

function NoteLinks({ note, members }: { note: TeamNote; members: Member[] }) {
  const presets = useAgentCatalogStore((s) => s.presets);
  const links = useTeamStore((s) => s.noteLinks);
  const [choice, setChoice] = useState("");
  const [busy, setBusy] = useState(false);
  const labels = useMemo(() => memberLabels(members, presets), [members, presets]);
  const linked = links.filter((l) => l.worktree === note.worktree && l.note === note.name).map((l) => l.memberId);
  const eligible = members.filter((x) => panelLinkEligible(x) && !linked.includes(x.id));
  const run = async (action: () => Promise<unknown>) => {
    setBusy(true);
    await action().finally(() => setBusy(false));
  };
  return (
    <section aria-label={n.agentContext} className="flex flex-col gap-2">
      <h3 className="font-medium">{n.agentContext}</h3>
      <p className="text-meta text-muted-foreground">{n.agentContextHint}</p>
      {linked.length === 0 ? (
        <p className="text-muted-foreground">{n.noLinks}</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {linked.map((id) => {
            const member = members.find((x) => x.id === id);
            const label = member ? (labels.get(id) ?? member.role) : n.unknownMember;
            return (
              <li key={id} className="flex items-center gap-2">
                {member?.kind === "agent" && member.harness !== null && <AgentBrandIcon harness={member.harness} size={14} />}
                <span className="min-w-0 flex-1">
                  <span className="block truncate">{label}</span>
                  {(!member || !panelLinkEligible(member)) && <span className="text-meta text-muted-foreground">{n.notEligible}</span>}
                </span>
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => void run(() => useTeamStore.getState().unlinkNote(note.worktree, note.name, id))}
                  className="rounded px-1.5 text-meta text-muted-foreground hover:bg-accent disabled:opacity-50"
                >
                  {n.unlinkFrom(label)}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {eligible.length === 0 ? (
        <p className="text-meta text-muted-foreground">{n.noEligible}</p>
      ) : (
        <div className="flex gap-2">
          <select aria-label={n.agentSelect} value={choice} onChange={(e) => setChoice(e.target.value)} className={inputClass}>
            <option value="">{n.chooseAgent}</option>
            {eligible.map((x) => (
              <option key={x.id} value={x.id}>
                {labels.get(x.id) ?? x.role}
              </option>
            ))}
          </select>
          <button
            type="button"
            disabled={busy || !eligible.some((x) => x.id === choice)}
            onClick={() =>
              void run(async () => {
                if (await useTeamStore.getState().linkNote(note.worktree, note.name, choice)) setChoice("");
              })
            }
            className={buttonClass}
          >
            {n.link}
          </button>
        </div>
      )}
    </section>
  );
}

function NoteDetail({ note, members, onBack, onRemoved }: { note: TeamNote; members: Member[]; onBack: () => void; onRemoved: () => void }) {
  const editing = useNoteDrafts((s) => s.edits[draftKey(note.worktree, note.name)] !== undefined);
  const saving = useNoteDrafts((s) => s.edits[draftKey(note.worktree, note.name)]?.saving ?? false);
  const onMap = useTeamStore((s) => s.noteMapVisibility[noteVisibilityKey(note.worktree, note.name)] !== false);
  const [confirming, setConfirming] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const focusHere = (selector: string) => focusLater(root.current, byAttribute(selector));
  return (
    <div ref={root} className="flex flex-col gap-3 p-3">
      <div className="flex items-center gap-1">
        <button type="button" aria-label={n.back} title={n.back} onClick={onBack} className="rounded p-1 text-muted-foreground hover:bg-accent">
          <ArrowLeft size={14} />
        </button>
        <StickyNote size={14} aria-hidden />
        <h3 tabIndex={-1} data-note-title className="min-w-0 flex-1 truncate font-medium" title={note.name}>
          {n.title(note.name)}
        </h3>
        <button
          type="button"
          aria-label={onMap ? n.removeFromMap : n.showOnMap}
          title={onMap ? n.removeFromMap : n.showOnMap}
          aria-pressed={onMap}
          onClick={() => useTeamStore.getState().setNoteOnMap(note.worktree, note.name, !onMap)}
          className="rounded p-1 text-muted-foreground hover:bg-accent"
        >
          {onMap ? <MapPinOff size={14} /> : <MapPin size={14} />}
        </button>
        {!editing && (
          <button
            type="button"
            data-note-edit
            aria-label={n.editNote}
            onClick={() => useNoteDrafts.getState().startEdit(note.worktree, note.name, note.body)}
            className="rounded px-1.5 text-meta hover:bg-accent"
          >
            {n.edit}
          </button>
        )}
      </div>
      <section aria-label={n.text}>
        {editing ? (
          <NoteEditor note={note} onDone={() => focusHere("[data-note-edit]")} />
        ) : note.body === "" ? (
          <p className="text-muted-foreground">{n.empty}</p>
        ) : (
          <div data-selectable className="break-words">
            <BotMarkdown text={note.body} compactStyle />
          </div>
        )}
      </section>
      <NoteLinks note={note} members={members} />
      <div className="flex justify-end gap-2">
        {confirming ? (
          <>
            <button
              type="button"
              data-note-removal-cancel
              onClick={() => {
                setConfirming(false);
                focusHere("[data-note-remove]");
              }}
              className={buttonClass}
            >
              {n.cancel}
            </button>
            <button
              type="button"
              onClick={() => void useTeamStore.getState().removeNote(note.worktree, note.name).then(onRemoved)}
              className={destructiveButtonClass}
            >
              {n.confirmRemoval}
            </button>
          </>
        ) : (
          <button
            type="button"
            data-note-remove
            disabled={saving}
            onClick={() => {
              setConfirming(true);
              focusHere("[data-note-removal-cancel]");
            }}
            className={buttonClass}
          >
            {n.removeNote}
          </button>
        )}
      </div>
    </div>
  );
}

/** The expanded form splits into list and detail from this container width on. */
const TWO_COLUMN_MIN_REM = 42;

/** Whether the element is at least `rem` root-font units wide, followed as it resizes. */
function useAtLeastRem(rem: number, active: boolean) {
  const ref = useRef<HTMLDivElement>(null);
  const [wide, setWide] = useState(false);
  useEffect(() => {
    const element = ref.current;
    if (!active || !element) return;
    const measure = () => {
      const root = Number.parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
      setWide(element.clientWidth >= rem * root);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [rem, active]);
  return [ref, active && wide] as const;
}

export function NotesPanel({ worktree, expanded = false }: { worktree: string; expanded?: boolean }) {
  const allNotes = useTeamStore((s) => s.notes);
  const allMembers = useTeamStore((s) => s.members);
  const selected = useTeamStore((s) => s.selectedNote);
  const edits = useNoteDrafts((s) => s.edits);
  const newDraft = useNoteDrafts((s) => s.newNotes[worktree] ?? EMPTY_NEW_NOTE);
  const [query, setQuery] = useState("");
  const notes = useMemo(() => allNotes.filter((note) => note.worktree === worktree), [allNotes, worktree]);
  const members = useMemo(() => allMembers.filter((x) => x.worktree === worktree), [allMembers, worktree]);
  const note = selected?.worktree === worktree ? notes.find((x) => x.name === selected.name) : undefined;
  const creating = newDraft.open;
  const setCreating = (open: boolean) => useNoteDrafts.getState().updateNew(worktree, { open });
  const [frame, twoColumns] = useAtLeastRem(TWO_COLUMN_MIN_REM, expanded);
  const shown = notes.filter((x) => noteMatches(x, query));
  const focus = (pick: (root: HTMLElement) => HTMLElement | null | undefined) => focusLater(frame.current, pick);
  const closeNewNote = () => {
    setCreating(false);
    focus((root) => noteTitle(root) ?? newNoteButton(root));
  };

  const list = (
    <section aria-label={n.heading} className="flex flex-col gap-2 p-3">
      <div className="flex items-center gap-2">
        <span className="flex-1 text-muted-foreground">{n.count(notes.length)}</span>
        <button type="button" data-new-note disabled={creating} onClick={() => setCreating(true)} className={buttonClass}>
          {hasContent(newDraft) && !creating ? n.resumeDraft : n.newNote}
        </button>
      </div>
      {notes.length > 0 && <input aria-label={n.search} placeholder={n.search} value={query} onChange={(e) => setQuery(e.target.value)} className={inputClass} />}
      {shown.length === 0 ? (
        <p className="text-muted-foreground">{notes.length > 0 ? n.noMatch : n.none}</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {shown.map((x) => {
            const draft = edits[draftKey(worktree, x.name)];
            const current = note?.name === x.name;
            return (
              <li key={x.name}>
                <button
                  type="button"
                  data-note-entry={x.name}
                  aria-current={current || undefined}
                  onClick={() => {
                    if (current && !creating) {
                      focus(noteTitle);
                      return;
                    }
                    setCreating(false);
                    useTeamStore.getState().selectNote({ worktree, name: x.name }, { revealContext: false });
                  }}
                  className={`flex w-full flex-col rounded-md px-2 py-1.5 text-left hover:bg-accent ${current ? "bg-accent" : ""}`}
                >
                  <span className="flex items-center gap-1.5">
                    <StickyNote size={13} aria-hidden />
                    <span className="truncate font-medium" title={x.name}>
                      {x.name}
                    </span>
                    {draft && draft.text !== draft.base && <span className="text-meta text-attention">{n.unsavedDraft}</span>}
                  </span>
                  <span className="line-clamp-2 text-meta text-muted-foreground">{x.body}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );

  const detail = creating ? (
    <section aria-label={n.newNote} className="flex flex-col gap-2 p-3">
      <h3 className="font-medium">{n.newNote}</h3>
      <p className="text-meta text-muted-foreground">{n.newSectionHint}</p>
      <NewNoteForm
        worktree={worktree}
        fromMap={false}
        onClose={closeNewNote}
        onCreated={(name) => {
          if (useWorkspaceStore.getState().selectedWorktreePath === worktree) useTeamStore.getState().selectNote({ worktree, name }, { revealContext: false });
          focus((root) => noteTitle(root) ?? newNoteButton(root));
        }}
      />
    </section>
  ) : note ? (
    <NoteDetail
      note={note}
      members={members}
      onBack={() => {
        useTeamStore.getState().selectNote(null, { revealContext: false });
        focus(noteEntry(note.name));
      }}
      onRemoved={() => focus(newNoteButton)}
    />
  ) : null;

  return (
    <div ref={frame} className={expanded ? "h-full min-h-0" : "min-h-0"}>
      {twoColumns ? (
        <div className="grid h-full min-h-0 grid-cols-[minmax(12rem,18rem)_1fr]">
          <div className="min-h-0 overflow-auto border-r border-hairline">{list}</div>
          <div className="min-h-0 overflow-auto">{detail ?? <p className="p-3 text-muted-foreground">{n.selectOne}</p>}</div>
        </div>
      ) : (
        (detail ?? list)
      )}
    </div>
  );
}
