// The commit form below the change list: summary, description, amend, and one button that commits
// or, with nothing to commit, offers the branch's sync action. A failed commit can be handed to an
// agent ("Fix with AI").
import * as SwitchPrimitive from "@radix-ui/react-switch";
import { Sparkles, WandSparkles } from "lucide-react";
import { useEffect, useId, useRef, type FormEvent, type KeyboardEvent } from "react";
import type { BranchSync } from "../ipc/types";
import { useBranchStore } from "./branch-store";
import { changesCopy } from "./changes-copy";
import { changesOf, useChangesStore } from "./changes-store";
import { draftOf, formOf, useCommitFormStore } from "./commit-form-store";
import { commitFailurePrompt } from "./fix-with-ai";
import { startFixAgent, useFixAgent } from "./fix-with-ai-action";
import { actionHint, actionLabel, decideAction, type SyncAction } from "./sync-action";

const copy = changesCopy.form;
const NO_SYNC: BranchSync | undefined = undefined;

const buttonBase = "h-7 w-full rounded-md px-3 text-ui font-medium disabled:opacity-50";

export function CommitForm({ worktreePath, staged }: { worktreePath: string; staged: number }) {
  const summaryId = useId();
  const draft = useCommitFormStore((s) => draftOf(s, worktreePath));
  const state = useCommitFormStore((s) => formOf(s, worktreePath));
  const { edit, setAmend, draftMessage, commit, runSync } = useCommitFormStore.getState();
  const sync = useBranchStore((s) => s.sync[worktreePath] ?? NO_SYNC);
  const hasHistory = useBranchStore((s) => (s.commits[worktreePath]?.commits.length ?? 0) > 0);
  const fixAgent = useFixAgent();

  const busy = state.activity !== null;
  const action: SyncAction = draft.amend ? "commit" : decideAction(staged, sync);
  const canCommit = (draft.amend || staged > 0) && draft.summary.trim() !== "" && !busy;
  const hint = actionHint(action, sync);
  const status =
    state.activity === "draft" ? copy.generating : (state.notice ?? hint ?? (staged === 0 ? copy.stageToCommit : null));

  // A commit run from the keyboard disables the form's controls while it runs, which takes focus
  // from them: once it is done, the summary field takes the keyboard back.
  const formRef = useRef<HTMLFormElement>(null);
  const summaryRef = useRef<HTMLInputElement>(null);
  const refocus = useRef(false);
  const commitNow = () => {
    if (action !== "commit" || !canCommit) return;
    refocus.current = formRef.current?.contains(document.activeElement) ?? false;
    void commit(worktreePath);
  };
  useEffect(() => {
    if (busy || !refocus.current) return;
    refocus.current = false;
    const active = document.activeElement;
    if (active === null || active === document.body || !active.isConnected) summaryRef.current?.focus();
  }, [busy]);
  // The agent gets what was attempted, what is staged and what git printed.
  const fixWithAi = (output: string) => {
    const stagedPaths = changesOf(useChangesStore.getState(), worktreePath)
      .files.filter((file) => file.staged !== null)
      .map((file) => file.path);
    void startFixAgent(worktreePath, commitFailurePrompt(draft, stagedPaths, output));
  };
  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    commitNow();
  };
  const onDescriptionKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter" && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      commitNow();
    }
  };

  let button;
  if (action === "commit") {
    const label = state.activity === "commit" ? copy.committing : draft.amend ? (state.amendConfirmed ? copy.amendAnyway : copy.amendButton) : copy.commit;
    button = (
      <button type="submit" disabled={!canCommit} className={`${buttonBase} bg-primary text-primary-foreground hover:bg-primary/90`}>
        {label}
      </button>
    );
  } else {
    const destructive = action === "forcePush";
    button = (
      <button
        type="button"
        disabled={busy}
        onClick={() => void runSync(worktreePath, action)}
        className={`${buttonBase} ${destructive ? "bg-destructive text-background hover:bg-destructive/90" : "bg-primary text-primary-foreground hover:bg-primary/90"}`}
      >
        {actionLabel(action, state.activity === "sync", state.forcePushConfirmed)}
      </button>
    );
  }

  return (
    <form ref={formRef} onSubmit={onSubmit} className="flex flex-col gap-1.5 border-t border-hairline pt-2">
      <div className="relative">
        <input
          ref={summaryRef}
          id={summaryId}
          aria-label={copy.summaryLabel}
          placeholder={copy.summaryPlaceholder}
          value={draft.summary}
          onChange={(event) => edit(worktreePath, { summary: event.target.value })}
          className="h-7 w-full rounded-md border border-input bg-transparent pr-7 pl-2 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring"
        />
        <button
          type="button"
          aria-label={copy.generate}
          title={copy.generate}
          disabled={busy}
          onClick={() => void draftMessage(worktreePath, staged)}
          className={`absolute top-1 right-1 flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-accent hover:text-accent-foreground disabled:opacity-40 ${staged === 0 ? "opacity-50" : ""}`}
        >
          <Sparkles size={13} />
        </button>
      </div>
      <textarea
        aria-label={copy.descriptionLabel}
        placeholder={copy.descriptionPlaceholder}
        rows={2}
        value={draft.description}
        onChange={(event) => edit(worktreePath, { description: event.target.value })}
        onKeyDown={onDescriptionKey}
        className="resize-none rounded-md border border-input bg-transparent px-2 py-1 text-ui outline-none focus-visible:ring-1 focus-visible:ring-ring"
      />
      {hasHistory && (
        <label className="flex items-center justify-between gap-2 text-meta text-muted-foreground">
          {copy.amend}
          <SwitchPrimitive.Root
            checked={draft.amend}
            disabled={state.activity === "commit" || state.activity === "sync"}
            onCheckedChange={(on) => void setAmend(worktreePath, on)}
            className="relative h-4 w-7 shrink-0 rounded-full bg-input transition-colors data-[state=checked]:bg-agent disabled:opacity-50"
          >
            <SwitchPrimitive.Thumb className="block size-3 translate-x-0.5 rounded-full bg-foreground transition-transform data-[state=checked]:translate-x-3.5" />
          </SwitchPrimitive.Root>
        </label>
      )}
      {status && (
        <p className="truncate text-meta text-muted-foreground" title={status}>
          {status}
        </p>
      )}
      {state.warning && (
        <p role="alert" className="text-meta text-[oklch(82.8%_0.189_84.429)]">
          {state.warning}
        </p>
      )}
      {state.error && (
        // Tall enough for git's advice in full (a missing identity, a hook's message); only output
        // longer than half the window scrolls.
        <p role="alert" className="max-h-[50vh] overflow-auto text-meta whitespace-pre-wrap break-words text-destructive" data-selectable>
          {state.error}
        </p>
      )}
      {state.failedCommit !== null && state.failedCommit === state.error && fixAgent !== null && (
        <button
          type="button"
          title={copy.fixWithAiHint}
          onClick={() => fixWithAi(state.failedCommit ?? "")}
          className="flex h-6 items-center justify-center gap-1.5 self-start rounded-md border border-input px-2 text-meta font-medium hover:bg-accent hover:text-accent-foreground"
        >
          <WandSparkles size={12} />
          {copy.fixWithAi}
        </button>
      )}
      {button}
    </form>
  );
}
