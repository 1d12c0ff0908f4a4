import { useRef, useState } from "react";
import { folderChooserCopy } from "../../chooser/chooser-copy";
import { errorMessage } from "../../ipc/error-message";
import { chooseFolder } from "../../ipc/folder-chooser";
import { commands, unwrapResult } from "../../ipc/ipc-result";
import type { LinkedFolderPreview } from "../../ipc/types";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { buttonClass, Field, Footer, FormDialog, inputClass, primaryButtonClass } from "./dialog-frame";
import { lastPathSegment } from "./folder-link";
import { folderRequest, type FolderRequest } from "./targets";

const c = uiCopy.workspaceDialogs;
const f = c.folders;

type Check = { state: "looking" } | { state: "answered"; preview: LinkedFolderPreview } | { state: "refused"; message: string };

const close = () => useDialogStore.getState().askFolderDialog(null);

export default function FolderDialog() {
  const request = folderRequest(useDialogStore((s) => s.folderDialog));
  if (!request) return null;
  return <FolderForm key={request.mode === "rename" ? request.folder.id : `new:${request.parentId}`} request={request} />;
}

function texts(request: FolderRequest) {
  const workspace = request.mode === "create" ? request.parentId === null : request.folder.parentId === null;
  if (request.mode === "rename") {
    return { title: workspace ? f.renameWorkspace : f.renameGroup, description: workspace ? f.workspaceDescription : f.groupDescription, submit: f.save };
  }
  return {
    title: workspace ? f.createWorkspace : f.createGroup,
    description: workspace ? f.workspaceDescription : f.groupDescription,
    submit: workspace ? f.createWorkspaceButton : f.createGroupButton,
  };
}

function FolderForm({ request }: { request: FolderRequest }) {
  const [name, setName] = useState(request.mode === "rename" ? request.folder.name : "");
  const [link, setLink] = useState<string | null>(null);
  const [check, setCheck] = useState<Check | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  // Each chosen link gets a number; an answer for an older one is dropped.
  const checkNumber = useRef(0);
  const t = texts(request);
  const linkReady = link === null || check?.state === "answered";
  const canSubmit = name.trim() !== "" && linkReady && !running;

  const chooseLink = async () => {
    let path: string | null;
    try {
      path = await chooseFolder(folderChooserCopy.titles.link);
    } catch (failure) {
      setError(errorMessage(failure));
      return;
    }
    if (path === null) return;
    const number = ++checkNumber.current;
    setLink(path);
    setName((typed) => (typed.trim() === "" ? lastPathSegment(path) : typed));
    setCheck({ state: "looking" });
    try {
      const preview = await unwrapResult(commands.previewLinkedFolder(path));
      if (number === checkNumber.current) setCheck({ state: "answered", preview });
    } catch (failure) {
      if (number === checkNumber.current) setCheck({ state: "refused", message: errorMessage(failure) });
    }
  };
  const dropLink = () => {
    checkNumber.current++;
    setLink(null);
    setCheck(null);
  };
  const submit = async () => {
    if (!canSubmit) return;
    setRunning(true);
    setError(null);
    const store = useWorkspaceStore.getState();
    try {
      if (request.mode === "create") await store.createFolder(name, request.parentId, link);
      else await store.renameFolder(request.folder.id, name);
      close();
    } catch (failure) {
      setError(errorMessage(failure));
      setRunning(false);
    }
  };

  return (
    <FormDialog title={t.title} description={t.description} onClose={running ? undefined : close}>
      <form className="flex flex-col gap-4" onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}>
        <Field id="folder-name" label={f.name} error={error}>
          <input id="folder-name" className={inputClass} placeholder={f.namePlaceholder} value={name} autoFocus
            aria-invalid={error ? true : undefined} aria-describedby={error ? "folder-name-message" : undefined}
            onChange={(event) => {
              setName(event.target.value);
              setError(null);
            }} />
        </Field>
        {request.mode === "create" && (
          <section aria-labelledby="folder-link-heading" className="flex flex-col gap-1.5">
            <h3 id="folder-link-heading" className="text-ui font-medium">{f.link}</h3>
            <div className="flex items-center gap-2">
              <span className={`min-w-0 flex-1 truncate font-mono text-meta ${link ? "" : "text-muted-foreground"}`} title={link ?? undefined}>
                {link ?? f.notLinked}
              </span>
              {link && <button type="button" className={buttonClass} disabled={running} onClick={dropLink}>{f.dontLink}</button>}
              <button type="button" className={buttonClass} disabled={running} onClick={() => void chooseLink()}>
                {link ? f.changeFolder : f.chooseFolder}
              </button>
            </div>
            <LinkCheck check={check} />
          </section>
        )}
        <Footer>
          <button type="button" className={buttonClass} disabled={running} onClick={close}>{c.cancel}</button>
          <button type="submit" className={primaryButtonClass} disabled={!canSubmit}>
            {request.mode === "create" && link ? f.createLinked : t.submit}
          </button>
        </Footer>
      </form>
    </FormDialog>
  );
}

function LinkCheck({ check }: { check: Check | null }) {
  if (check === null) return <p className="text-meta text-muted-foreground">{f.linkHint}</p>;
  if (check.state === "refused") return <p role="alert" className="text-meta text-destructive">{check.message}</p>;
  if (check.state === "looking") return <p role="status" className="text-meta text-muted-foreground">{f.looking}</p>;
  const { projects, folders, truncated } = check.preview;
  return (
    <p role="status" className="text-meta text-muted-foreground">
      {projects === 0 && !truncated ? f.empty : f.found(projects, folders, truncated)}
    </p>
  );
}
