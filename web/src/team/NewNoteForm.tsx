// The form that creates a note of a worktree, in the notes panel and in the map's dialog; both
// share the worktree's new-note draft.
import * as Dialog from "@radix-ui/react-dialog";
import * as Switch from "@radix-ui/react-switch";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useNavigationStore } from "../stores/navigation-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { buttonClass, inputClass, primaryButtonClass } from "../workspace/dialogs/dialog-frame";
import { EMPTY_NEW_NOTE, hasContent, useNoteDrafts } from "./note-drafts";
import { NoteTextField } from "./NoteTextField";
import { teamCopy } from "./team-copy";
import { useTeamStore } from "./team-store";
import { clippedChange } from "../lib/characters";

// A note name holds at most 60 characters.
const NAME_MAX = 60;

const n = teamCopy.notes;

type Props = { worktree: string; fromMap: boolean; onClose: () => void; onCreated?: (name: string) => void };

export function NewNoteForm({ worktree, fromMap, onClose, onCreated }: Props) {
  const draft = useNoteDrafts((s) => s.newNotes[worktree] ?? EMPTY_NEW_NOTE);
  const update = (change: Partial<typeof draft>) => useNoteDrafts.getState().updateNew(worktree, change);
  const [saving, setSaving] = useState(false);
  const [nameTaken, setNameTaken] = useState<string | null>(null);
  const nameRef = useRef<HTMLInputElement>(null);
  const textRef = useRef<HTMLDivElement>(null);
  // Enter in the name moves on to the text. The editor loads on first use: an Enter that comes
  // before its text box moves on once the box is there, if the focus is still in the name.
  const [textWanted, setTextWanted] = useState(false);
  const textBox = () => textRef.current?.querySelector<HTMLElement>("[role=textbox], textarea") ?? null;
  useEffect(() => {
    if (!textWanted) return undefined;
    const until = performance.now() + 10_000;
    let frame = 0;
    const look = () => {
      const box = textBox();
      if (box || performance.now() > until || document.activeElement !== nameRef.current) {
        if (box && document.activeElement === nameRef.current) box.focus();
        setTextWanted(false);
        return;
      }
      frame = requestAnimationFrame(look);
    };
    look();
    return () => cancelAnimationFrame(frame);
  }, [textWanted]);
  const name = draft.name.trim();

  const submit = async (event?: FormEvent) => {
    event?.preventDefault();
    if (saving || name === "") return;
    setSaving(true);
    const outcome = await useTeamStore
      .getState()
      .saveNote(worktree, name, null, draft.body, { pinToMap: fromMap ? true : draft.pinToMap })
      .finally(() => setSaving(false));
    if (outcome === "saved") {
      useNoteDrafts.getState().clearNew(worktree);
      onCreated?.(name);
    } else if (outcome === "conflict") {
      setNameTaken(draft.name);
      nameRef.current?.focus();
    }
  };

  const invalid = nameTaken !== null && nameTaken === draft.name;
  return (
    <form onSubmit={(event) => void submit(event)} className="flex flex-col gap-3">
      <label className="flex flex-col gap-1">
        <span>{n.name}</span>
        <input
          ref={nameRef}
          autoFocus
          required
          readOnly={saving}
          aria-invalid={invalid || undefined}
          placeholder={n.namePlaceholder}
          value={draft.name}
          onChange={clippedChange(NAME_MAX, (name) => update({ name }))}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.ctrlKey && !e.metaKey) {
              e.preventDefault();
              const box = textBox();
              if (box) box.focus();
              else setTextWanted(true);
            }
          }}
          className={inputClass}
        />
        {invalid && (
          <span role="alert" className="text-meta text-destructive">
            {teamCopy.noteNameTaken}
          </span>
        )}
      </label>
      <div ref={textRef} className="flex flex-col gap-1">
        <span>{n.text}</span>
        <NoteTextField label={n.text} value={draft.body} readOnly={saving} onChange={(body) => update({ body })} onSave={() => void submit()} />
      </div>
      {!fromMap && (
        <label className="flex items-center justify-between gap-2">
          <span>{n.showOnMap}</span>
          <Switch.Root
            checked={draft.pinToMap}
            disabled={saving}
            onCheckedChange={(pinToMap) => update({ pinToMap })}
            className="relative h-5 w-9 rounded-full bg-input data-[state=checked]:bg-agent"
          >
            <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-foreground transition-transform data-[state=checked]:translate-x-[18px]" />
          </Switch.Root>
        </label>
      )}
      <div className="flex flex-wrap justify-end gap-2">
        {hasContent(draft) && (
          <button
            type="button"
            disabled={saving}
            onClick={() => {
              useNoteDrafts.getState().clearNew(worktree);
              onClose();
            }}
            className={buttonClass}
          >
            {n.discardDraft}
          </button>
        )}
        <button type="button" disabled={saving} onClick={onClose} className={buttonClass}>
          {hasContent(draft) ? n.closeDraft : n.cancel}
        </button>
        <button type="submit" disabled={saving || name === ""} className={primaryButtonClass}>
          {n.create}
        </button>
      </div>
    </form>
  );
}

/** The map's new-note dialog: it always pins the note to the map. */
export function NewNoteDialog() {
  const creating = useTeamStore((s) => s.creatingNote);
  const worktree = useWorkspaceStore((s) => s.selectedWorktreePath);
  const bots = useNavigationStore((s) => s.activeView === "bots");
  if (!creating || worktree === null || bots) return null;
  const stop = () => useTeamStore.getState().stopNote();
  return (
    <Dialog.Root open onOpenChange={(open) => !open && stop()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content className="fixed top-1/2 left-1/2 z-50 flex max-h-[90vh] w-[min(30rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 overflow-y-auto rounded-lg border bg-popover p-5 text-popover-foreground shadow-xl">
          <div className="flex flex-col gap-1">
            <Dialog.Title className="text-base font-medium">{n.dialogTitle}</Dialog.Title>
            <Dialog.Description className="text-muted-foreground">{n.dialogDescription}</Dialog.Description>
          </div>
          <NewNoteForm worktree={worktree} fromMap onClose={stop} onCreated={stop} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
