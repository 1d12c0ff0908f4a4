// The form shown when the worktree's branch has no pull request: base, title, description and the
// draft switch, with a title and description an agent can write.
import { Loader2, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { unwrapResult } from "../bindings/runtime";
import { refreshAll } from "../changes/branch-store";
import { commands } from "../ipc/ipc-result";
import { baseChoices, baseProblem, canSubmit, chosenBase, chosenTitle, statusLine, submitLabel } from "./creation-form";
import { draftOf, useCreationStore } from "./creation-store";
import { failureOf } from "./failure-kind";
import { pullRequestCopy } from "./pull-request-copy";
import { refreshPullRequest } from "./pull-request-store";
import { formFailureText } from "./pull-request-view";
import { fieldClass, Note, primarySmallButton } from "./ui";

const copy = pullRequestCopy.form;

export function CreationForm({ worktreePath }: { worktreePath: string }) {
  const info = useCreationStore((s) => s.infos[worktreePath]);
  const draft = useCreationStore((s) => draftOf(s, worktreePath));
  const update = useCreationStore((s) => s.updateDraft);
  const [drafting, setDrafting] = useState(false);
  const [creating, setCreating] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    void useCreationStore.getState().loadForm(worktreePath);
  }, [worktreePath]);

  if (info === undefined) return <Note role="status">{pullRequestCopy.looking}</Note>;
  if (info.status === "error") {
    return (
      <div className="flex flex-col gap-1">
        <p className="font-medium">{copy.prepareFailed}</p>
        <Note tone="removed" role="alert">{info.message}</Note>
      </div>
    );
  }
  const form = info.form;
  const base = chosenBase(form, draft);
  const title = chosenTitle(form, draft);
  const problem = baseProblem(form, base);
  const busy = drafting || creating;

  const generate = async () => {
    setDrafting(true);
    setFailure(null);
    try {
      const drafted = await unwrapResult(commands.draftPullRequestText(worktreePath, base));
      update(worktreePath, { title: drafted.title, body: drafted.body });
      setNotice(copy.drafted(drafted.agentLabel));
    } catch (error) {
      const { kind, message } = failureOf(error);
      setFailure(formFailureText(kind, message, "draft"));
    } finally {
      setDrafting(false);
    }
  };

  const create = async () => {
    setCreating(true);
    setFailure(null);
    try {
      await unwrapResult(commands.createPullRequest(worktreePath, { base, title, body: draft.body, draft: draft.draft }));
      toast.success(copy.created);
      useCreationStore.getState().clearDraft(worktreePath);
      setNotice(null);
      void refreshPullRequest(worktreePath);
      void refreshAll(worktreePath);
    } catch (error) {
      const { kind, message } = failureOf(error);
      setFailure(formFailureText(kind, message, "create"));
    } finally {
      setCreating(false);
    }
  };

  const line = statusLine(form, drafting, notice);
  return (
    <form
      className="flex flex-col gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        if (canSubmit(form, draft, busy)) void create();
      }}
    >
      <label className="flex flex-col gap-1 text-meta text-muted-foreground">
        {copy.base}
        <select className={`${fieldClass} h-7`} value={base} disabled={busy} onChange={(e) => update(worktreePath, { base: e.target.value })}>
          {baseChoices(form, base).map((b) => (
            <option key={b} value={b}>
              {b}
            </option>
          ))}
        </select>
      </label>
      {problem && <Note tone="removed">{problem}</Note>}
      <div className="flex items-center gap-1">
        <input
          aria-label={copy.title}
          placeholder={copy.titlePlaceholder}
          className={`${fieldClass} h-7`}
          value={title}
          disabled={creating}
          onChange={(e) => update(worktreePath, { title: e.target.value })}
        />
        <button
          type="button"
          aria-label={copy.generate}
          title={copy.generate}
          disabled={busy || problem !== null}
          onClick={() => void generate()}
          className="flex size-7 shrink-0 items-center justify-center rounded-md border border-input hover:bg-accent disabled:pointer-events-none disabled:opacity-50"
        >
          {drafting ? <Loader2 size={14} className="animate-spin" /> : <Sparkles size={14} />}
        </button>
      </div>
      <textarea
        aria-label={copy.description}
        placeholder={copy.descriptionPlaceholder}
        rows={5}
        className={fieldClass}
        value={draft.body}
        disabled={creating}
        onChange={(e) => update(worktreePath, { body: e.target.value })}
      />
      <label className="flex items-center gap-2 text-meta">
        <input
          type="checkbox"
          role="switch"
          checked={draft.draft}
          disabled={creating}
          onChange={(e) => update(worktreePath, { draft: e.target.checked })}
        />
        {copy.draft}
      </label>
      <button type="submit" className={primarySmallButton} disabled={!canSubmit(form, draft, busy)}>
        {submitLabel(form, creating)}
      </button>
      {line && <Note role="status">{line}</Note>}
      {failure && <Note tone="removed" role="alert">{failure}</Note>}
    </form>
  );
}
