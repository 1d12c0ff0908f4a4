// Creates a repository on GitHub for the worktree's repository and connects it as origin.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import type { GitHubAccount, RepoVisibility } from "../../bindings/commands";
import { unwrapResult } from "../../bindings/runtime";
import { errorMessage } from "../../ipc/error-message";
import { commands } from "../../ipc/ipc-result";
import { failureOf } from "../../pull-request/failure-kind";
import { createRemoteCopy as copy } from "../../pull-request/pull-request-copy";
import { refreshPullRequest } from "../../pull-request/pull-request-store";
import { createRemoteFailureText, isValidAccountName, isValidRepoName } from "../../pull-request/remote-names";
import { useDialogStore } from "../../stores/dialog-store";
import { useWorkspaceStore } from "../../stores/workspace-store";
import { ownerOfWorktree } from "../project-tree";
import { buttonClass, Field, Footer, FormDialog, inputClass, primaryButtonClass } from "./dialog-frame";

const close = () => useDialogStore.getState().askCreateRemote(null);

export default function CreateRemoteDialog() {
  const target = useDialogStore((s) => s.createRemoteFor);
  const worktreePath = typeof target?.worktreePath === "string" ? target.worktreePath : null;
  if (worktreePath === null) return null;
  return <CreateRemote key={worktreePath} worktreePath={worktreePath} />;
}

type AccountState = { status: "loading" } | { status: "ready"; account: GitHubAccount } | { status: "error"; message: string };

function CreateRemote({ worktreePath }: { worktreePath: string }) {
  const projectName = useWorkspaceStore((s) => ownerOfWorktree(s.repos, s.worktrees, worktreePath)?.name ?? "");
  const [account, setAccount] = useState<AccountState>({ status: "loading" });
  const [owner, setOwner] = useState("");
  const [name, setName] = useState(projectName);
  const [visibility, setVisibility] = useState<RepoVisibility>("private");
  const [push, setPush] = useState(true);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    unwrapResult(commands.getGithubAccount(worktreePath)).then(
      (read) => {
        if (!live) return;
        setAccount({ status: "ready", account: read });
        setOwner(read.login);
      },
      (error) => live && setAccount({ status: "error", message: errorMessage(error) }),
    );
    return () => {
      live = false;
    };
  }, [worktreePath]);

  const nameInvalid = name !== "" && !isValidRepoName(name);
  const ready = account.status === "ready" && isValidAccountName(owner) && isValidRepoName(name);

  const create = async () => {
    setRunning(true);
    setFailure(null);
    try {
      await unwrapResult(commands.createGithubRemote(worktreePath, { owner, name, visibility, push }));
      toast.success(copy.created);
      void refreshPullRequest(worktreePath);
      close();
    } catch (error) {
      const { kind, message } = failureOf(error);
      setFailure(createRemoteFailureText(kind, message));
      setRunning(false);
    }
  };

  const accounts = account.status === "ready" ? [account.account.login, ...account.account.organizations] : [];
  return (
    <FormDialog title={copy.title} description={copy.description} onClose={running ? undefined : close}>
      <form
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          if (ready && !running) void create();
        }}
      >
        <Field id="remote-account" label={copy.account}>
          <select id="remote-account" className={inputClass} value={owner} disabled={running || account.status !== "ready"}
            onChange={(e) => setOwner(e.target.value)}>
            {account.status === "error" && <option value="">{account.message}</option>}
            {accounts.map((a) => (
              <option key={a} value={a}>{a}</option>
            ))}
          </select>
        </Field>
        {account.status === "error" && <p role="alert" className="text-meta text-destructive">{copy.accountFailed(account.message)}</p>}
        <Field id="remote-name" label={copy.name} hint={copy.nameHint}>
          <input id="remote-name" className={inputClass} value={name} disabled={running} spellCheck={false} aria-invalid={nameInvalid}
            aria-describedby="remote-name-message" onChange={(e) => setName(e.target.value)} />
        </Field>
        <fieldset className="flex flex-col gap-1.5" disabled={running}>
          <legend className="mb-1.5 text-ui font-medium">{copy.visibility}</legend>
          {(["private", "public"] as const).map((choice) => (
            <label key={choice} className="flex items-start gap-2">
              <input type="radio" name="remote-visibility" className="mt-1" checked={visibility === choice} onChange={() => setVisibility(choice)} />
              <span className="flex flex-col">
                <span>{choice === "private" ? copy.private : copy.public}</span>
                <span className="text-meta text-muted-foreground">{choice === "private" ? copy.privateHint : copy.publicHint}</span>
              </span>
            </label>
          ))}
        </fieldset>
        <label className="flex items-start gap-2">
          <input type="checkbox" role="switch" className="mt-1" checked={push} disabled={running} onChange={(e) => setPush(e.target.checked)} />
          <span className="flex flex-col">
            <span>{copy.push}</span>
            <span className="text-meta text-muted-foreground">{copy.pushHint}</span>
          </span>
        </label>
        {failure && <p role="alert" className="text-meta text-destructive">{failure}</p>}
        <Footer>
          <button type="button" className={buttonClass} disabled={running} onClick={close}>{copy.cancel}</button>
          <button type="submit" className={primaryButtonClass} disabled={!ready || running}>{running ? copy.creating : copy.create}</button>
        </Footer>
      </form>
    </FormDialog>
  );
}
