import { useMemo, useState } from "react";
import { errorMessage } from "../../ipc/error-message";
import type { Folder } from "../../ipc/types";
import { uiCopy } from "../../lib/ui-copy";
import { useDialogStore } from "../../stores/dialog-store";
import { selectScopes, useWorkspaceStore } from "../../stores/workspace-store";
import { buttonClass, Field, Footer, FormDialog, inputClass, primaryButtonClass } from "./dialog-frame";
import { canMove, destination, groupOptions, hasGroups, initialChoice, workspaceOptions, type MoveChoice, type MoveContext } from "./move-choices";
import { moveTarget, type MoveTarget } from "./targets";

const c = uiCopy.workspaceDialogs;
const m = c.move;
// Select values: the empty text stands for "No workspace" and for "Ungrouped".
const NONE = "";

const close = () => useDialogStore.getState().askMove(null);

export default function MoveDialog() {
  const target = moveTarget(useDialogStore((s) => s.moveTarget));
  if (!target) return null;
  return <MoveForm key={`${target.kind}:${target.kind === "repo" ? target.repo.id : target.folder.id}`} target={target} />;
}

function MoveForm({ target }: { target: MoveTarget }) {
  const folders = useWorkspaceStore((s) => s.folders);
  const repos = useWorkspaceStore((s) => s.repos);
  const context = useMemo<MoveContext>(() => {
    const scopes = selectScopes({ folders, repos });
    const workspaces = scopes.listed.map((scope) => scope.folder).filter((folder): folder is Folder => folder !== null);
    const workspaceOfRepo = target.kind === "repo" ? (scopes.workspaceOf.get(target.repo.id) ?? null) : null;
    return { workspaces, folders, workspaceOfRepo };
  }, [folders, repos, target]);
  const [choice, setChoice] = useState<MoveChoice>(() => initialChoice(target, context));
  const [moving, setMoving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const name = target.kind === "repo" ? target.repo.name : target.folder.name;
  const workspaces = workspaceOptions(target, context);
  const groups = groupOptions(target, choice.workspaceId, context);
  const showGroups = target.kind === "repo" && hasGroups(choice.workspaceId, context);
  const allowed = !moving && canMove(target, choice, context);

  const submit = async () => {
    if (!allowed) return;
    setMoving(true);
    setError(null);
    const store = useWorkspaceStore.getState();
    try {
      const to = destination(target, choice);
      if (target.kind === "repo") await store.moveRepo(target.repo.id, to);
      else await store.moveFolder(target.folder.id, to);
      close();
    } catch (failure) {
      setError(errorMessage(failure));
      setMoving(false);
    }
  };

  return (
    <FormDialog title={m.title(name)} description={m.description} onClose={moving ? undefined : close}>
      <form className="flex flex-col gap-4" onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}>
        <Field id="move-workspace" label={m.workspace}>
          <select id="move-workspace" className={inputClass} disabled={moving} value={choice.workspaceId ?? NONE}
            onChange={(event) => setChoice({ workspaceId: event.target.value === NONE ? null : event.target.value, groupId: null })}>
            {choice.workspaceId === null && target.kind === "folder" && <option value={NONE} disabled />}
            {workspaces.map((w) => <option key={w.id} value={w.id}>{w.name}</option>)}
            {target.kind === "repo" && <option value={NONE}>{c.noWorkspace}</option>}
          </select>
        </Field>
        {showGroups && (
          <Field id="move-group" label={m.group}>
            <select id="move-group" className={inputClass} disabled={moving} value={choice.groupId ?? NONE}
              onChange={(event) => setChoice({ ...choice, groupId: event.target.value === NONE ? null : event.target.value })}>
              <option value={NONE}>{m.ungrouped}</option>
              {groups.map((g) => <option key={g.id} value={g.id} disabled={g.disabled}>{g.name}</option>)}
            </select>
          </Field>
        )}
        {error && <p role="alert" className="text-meta text-destructive">{error}</p>}
        <Footer>
          <button type="button" className={buttonClass} disabled={moving} onClick={close}>{c.cancel}</button>
          <button type="submit" className={primaryButtonClass} disabled={!allowed}>{m.submit}</button>
        </Footer>
      </form>
    </FormDialog>
  );
}
