// The file tree's dialogs: name a new file or folder, rename a file, delete a file.
import * as Dialog from "@radix-ui/react-dialog";
import { useState, type FormEvent, type ReactNode } from "react";
import { errorMessage } from "../ipc/error-message";
import { uiCopy } from "../lib/ui-copy";
import { createPath, deleteFile, renameFile } from "./file-actions";
import { SendPathDialog } from "./SendPathDialog";
import { baseName } from "./tree-rows";

const copy = uiCopy.files;

export type FileDialogRequest =
  | { kind: "create"; directory: string; folder: boolean }
  | { kind: "rename"; path: string }
  | { kind: "delete"; path: string; link?: boolean }
  | { kind: "send"; path: string };

const buttonClass = "rounded-md px-3 py-1.5 disabled:opacity-50";

/** A dialog that cannot be dismissed while its action runs, showing a failure as an alert. */
function WorkingDialog({ title, description, busy, onClose, children }: { title: string; description: ReactNode; busy: boolean; onClose: () => void; children: ReactNode }) {
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 w-[min(420px,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-popover p-5 text-sm shadow-lg">
          <Dialog.Title className="text-base font-medium">{title}</Dialog.Title>
          <Dialog.Description asChild>
            <div className="mt-1 text-muted-foreground">{description}</div>
          </Dialog.Description>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function Failure({ message }: { message: string | null }) {
  if (message === null) return null;
  return (
    <p role="alert" className="mt-3 text-destructive" data-selectable>
      {message}
    </p>
  );
}

function NameDialog({ worktree, request, onClose }: { worktree: string; request: Extract<FileDialogRequest, { kind: "create" | "rename" }>; onClose: () => void }) {
  const rename = request.kind === "rename";
  const [name, setName] = useState(rename ? baseName(request.path) : "");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const title = rename ? copy.renameFile : request.folder ? copy.newFolder : copy.newFile;
  const directory = rename ? null : request.directory;
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || name.trim() === "") return;
    setBusy(true);
    setFailure(null);
    try {
      if (request.kind === "rename") await renameFile(worktree, request.path, name);
      else await createPath(worktree, request.directory, name, request.folder);
      onClose();
    } catch (error) {
      setFailure(errorMessage(error));
      setBusy(false);
    }
  };
  return (
    <WorkingDialog title={title} description={directory ? copy.inDirectory(directory) : copy.tree} busy={busy} onClose={onClose}>
      <form onSubmit={(event) => void submit(event)} className="mt-4 flex flex-col gap-2">
        <label className="flex flex-col gap-1">
          <span>{copy.name}</span>
          <input
            autoFocus
            value={name}
            onChange={(event) => setName(event.target.value)}
            onFocus={(event) => event.currentTarget.select()}
            className="rounded-md border border-input bg-transparent px-2 py-1.5 font-mono outline-none focus:border-ring"
          />
        </label>
        <Failure message={failure} />
        <div className="mt-3 flex justify-end gap-2">
          <button type="button" disabled={busy} className={`${buttonClass} border border-input hover:bg-accent`} onClick={onClose}>
            {copy.cancel}
          </button>
          <button type="submit" disabled={busy || name.trim() === ""} className={`${buttonClass} bg-primary font-medium text-primary-foreground`}>
            {rename ? copy.renameFile : copy.create}
          </button>
        </div>
      </form>
    </WorkingDialog>
  );
}

function DeleteDialog({ worktree, path, link, onClose, onDeleted }: { worktree: string; path: string; link: boolean; onClose: () => void; onDeleted: (path: string) => void }) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const remove = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await deleteFile(worktree, path);
      onDeleted(path);
      onClose();
    } catch (error) {
      setFailure(errorMessage(error));
      setBusy(false);
    }
  };
  return (
    <WorkingDialog
      title={copy.deleteTitle(baseName(path))}
      busy={busy}
      onClose={onClose}
      description={
        <>
          <span className="block break-all font-mono text-foreground" data-selectable>{path}</span>
          <span className="mt-2 block">{link ? copy.deleteLinkBody : copy.deleteBody}</span>
        </>
      }
    >
      <Failure message={failure} />
      <div className="mt-5 flex justify-end gap-2">
        <button type="button" disabled={busy} className={`${buttonClass} border border-input hover:bg-accent`} onClick={onClose}>
          {copy.cancel}
        </button>
        <button type="button" disabled={busy} className={`${buttonClass} bg-destructive font-medium text-background`} onClick={() => void remove()}>
          {copy.deleteConfirm}
        </button>
      </div>
    </WorkingDialog>
  );
}

export function FileDialog({ worktree, request, onClose, onDeleted }: { worktree: string; request: FileDialogRequest; onClose: () => void; onDeleted: (path: string) => void }) {
  if (request.kind === "send") return <SendPathDialog worktree={worktree} path={request.path} onClose={onClose} />;
  if (request.kind === "delete") return <DeleteDialog worktree={worktree} path={request.path} link={request.link === true} onClose={onClose} onDeleted={onDeleted} />;
  return <NameDialog worktree={worktree} request={request} onClose={onClose} />;
}
