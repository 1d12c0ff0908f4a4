import { useEffect, useState } from "react";
import { commands, unwrapResult } from "../../ipc/ipc-result";
import { uiCopy } from "../../lib/ui-copy";
import { useHostsStore } from "../../remote/hosts-store";
import { LOCAL_CHOICE, pickedHost, RemoteHostPicker } from "../../remote/RemoteHostPicker";
import { useRemoteTasksStore } from "../../remote/remote-tasks-store";
import { isRemoteWorktreePath } from "../worktree-key";
import { useWorkspaceStore, type WorktreeDraft } from "../../stores/workspace-store";
import { branchChoices } from "./branch-choices";
import { BranchChooser } from "./BranchChooser";
import { buttonClass, Field, Footer, FormDialog, inputClass, primaryButtonClass } from "./dialog-frame";

const c = uiCopy.workspaceDialogs;
const n = c.newWorktree;

const close = () => useWorkspaceStore.getState().closeNewWorktree();

export default function NewWorktreeDialog() {
  const draft = useWorkspaceStore((s) => s.draft);
  if (!draft) return null;
  return <NewWorktreeForm draft={draft} />;
}

function NewWorktreeForm({ draft }: { draft: WorktreeDraft }) {
  const [name, setName] = useState(draft.name);
  const [error, setError] = useState(draft.error);
  const [baseRef, setBaseRef] = useState(draft.baseRef);
  const [choices, setChoices] = useState<string[] | null>(null);
  const [runOn, setRunOn] = useState<string>(LOCAL_CHOICE);
  const repo = useWorkspaceStore((s) => s.repos.find((entry) => entry.id === draft.repoId));
  const hosts = useHostsStore((s) => s.hosts);
  const sshProject = repo !== undefined && isRemoteWorktreePath(repo.path);
  const target = pickedHost(runOn, hosts.map((host) => host.id), true);
  const remote = !sshProject && target !== null && target !== LOCAL_CHOICE;

  useEffect(() => {
    if (!sshProject) void useHostsStore.getState().load();
  }, [sshProject]);

  useEffect(() => {
    let current = true;
    // A failed request leaves the chooser disabled.
    unwrapResult(commands.repoRefs(draft.repoId)).then(
      (refs) => current && setChoices(branchChoices(refs)),
      () => {},
    );
    return () => {
      current = false;
    };
  }, [draft.repoId]);

  // A host needs the base named: the chosen ref, else the default base the chooser shows.
  const remoteBase = baseRef ?? choices?.[0] ?? null;
  const canCreate = name.trim() !== "" && (!remote || (target !== null && remoteBase !== null && remoteBase !== ""));
  const submit = () => {
    if (!canCreate) return;
    if (remote && target !== null && remoteBase) {
      const workspace = useWorkspaceStore.getState();
      if (workspace.collapsedRepoIds[draft.repoId]) workspace.toggleRepo(draft.repoId);
      close();
      useRemoteTasksStore.getState().start({ kind: "worktree", hostId: target, repoId: draft.repoId, name: name.trim(), base: remoteBase });
      return;
    }
    void useWorkspaceStore.getState().createWorktree({ repoId: draft.repoId, name, baseRef, error: null });
  };
  const showRunOn = !sshProject && (hosts.length > 0 || remote);

  return (
    <FormDialog title={n.title} description={remote ? n.remoteDescription : n.description} onClose={close}>
      <form className="flex flex-col gap-4" onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}>
        <Field id="new-worktree-name" label={n.name} hint={n.nameHint} error={error}>
          <input id="new-worktree-name" className={inputClass} placeholder={n.namePlaceholder} value={name} autoFocus spellCheck={false}
            autoCapitalize="off" autoCorrect="off" aria-invalid={error ? true : undefined} aria-describedby="new-worktree-name-message"
            onChange={(event) => {
              setName(event.target.value);
              setError(null);
            }} />
        </Field>
        {showRunOn && (
          <Field id="new-worktree-host" label={n.runOn}>
            <RemoteHostPicker id="new-worktree-host" label={n.runOn} value={runOn} onChange={setRunOn} allowLocal />
          </Field>
        )}
        <Field id="new-worktree-base" label={n.startFrom} hint={remote ? n.remoteHint : undefined}>
          <BranchChooser id="new-worktree-base" choices={choices} value={baseRef} disabled={false} onChange={setBaseRef} />
        </Field>
        <Footer>
          <button type="button" className={buttonClass} onClick={close}>{c.cancel}</button>
          <button type="submit" className={primaryButtonClass} disabled={!canCreate}>{n.submit}</button>
        </Footer>
      </form>
    </FormDialog>
  );
}
