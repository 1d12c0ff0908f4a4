// "Change icon": choose a picture for a project or host, or go back to the default glyph.
import * as Dialog from "@radix-ui/react-dialog";
import { useRef, useState } from "react";
import { errorMessage } from "../ipc/error-message";
import type { SidebarIconKind } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { iconKey, useSidebarIconStore } from "../stores/sidebar-icon-store";
import { prepareIcon } from "./icon-image";
import { SidebarEntityIcon } from "./SidebarEntityIcon";

const copy = uiCopy.sidebar.icon;

/** No choice yet: the stored icon shows and "Save icon" stays disabled. */
const UNCHOSEN = Symbol("unchosen");

export function IconDialog({
  kind,
  id,
  name,
  onClose,
  onRestoreFocus,
}: {
  kind: SidebarIconKind;
  id: string;
  name: string;
  onClose: () => void;
  onRestoreFocus?: () => void;
}) {
  const stored = useSidebarIconStore((s) => s.icons[iconKey(kind, id)]);
  const save = useSidebarIconStore((s) => s.save);
  const [choice, setChoice] = useState<string | null | typeof UNCHOSEN>(UNCHOSEN);
  const [reading, setReading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);

  const shown = choice === UNCHOSEN ? (stored ?? null) : choice;
  const canSave = choice !== UNCHOSEN && choice !== (stored ?? null) && !reading && !saving;

  async function choose(file: File | undefined) {
    if (!file || reading) return;
    setReading(true);
    setError(null);
    try {
      setChoice(await prepareIcon(file));
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setReading(false);
    }
  }

  async function saveChoice() {
    if (choice === UNCHOSEN) return;
    setSaving(true);
    setError(null);
    try {
      await save(kind, id, choice);
      onClose();
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setSaving(false);
    }
  }

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !saving && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content
          onCloseAutoFocus={(event) => {
            if (onRestoreFocus) {
              event.preventDefault();
              onRestoreFocus();
            }
          }}
          className="fixed left-1/2 top-1/2 z-50 w-[400px] max-w-[calc(100vw-2rem)] -translate-x-1/2 -translate-y-1/2 rounded-[var(--radius)] border bg-card p-5 text-sm shadow-xl"
        >
          <Dialog.Title className="text-base font-medium">{copy.title}</Dialog.Title>
          <Dialog.Description className="mt-1 text-muted-foreground">{copy.description(name)}</Dialog.Description>
          <div className="mt-4 flex items-center gap-4">
            <SidebarEntityIcon kind={kind} id={id} preview label={copy.preview} data={shown} />
            <div className="flex flex-col items-start gap-2">
              <button
                type="button"
                disabled={reading || saving}
                onClick={() => input.current?.click()}
                className="rounded-md border border-input px-3 py-1.5 hover:bg-accent disabled:opacity-50"
              >
                {shown ? copy.replace : copy.choose}
              </button>
              {shown && (
                <button type="button" disabled={reading || saving} onClick={() => setChoice(null)} className="text-xs text-muted-foreground hover:text-foreground">
                  {copy.useDefault}
                </button>
              )}
            </div>
            <input
              ref={input}
              type="file"
              accept="image/png,image/jpeg,image/webp"
              className="hidden"
              onChange={(event) => {
                void choose(event.target.files?.[0]);
                event.target.value = "";
              }}
            />
          </div>
          <p className="mt-3 text-xs text-muted-foreground">{copy.help}</p>
          {reading && <p role="status" className="mt-2 text-xs">{copy.preparing}</p>}
          {error && <p role="alert" className="mt-2 text-xs text-destructive">{error}</p>}
          <div className="mt-5 flex justify-end gap-2">
            <button type="button" disabled={saving} onClick={onClose} className="rounded-md border border-input px-3 py-1.5 hover:bg-accent disabled:opacity-50">
              {copy.cancel}
            </button>
            <button
              type="button"
              disabled={!canSave}
              onClick={() => void saveChoice()}
              className="rounded-md bg-primary px-3 py-1.5 text-primary-foreground disabled:opacity-50"
            >
              {saving ? copy.saving : copy.save}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
