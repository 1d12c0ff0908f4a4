// The merge and state actions of a pull request, the merge method and the merge confirmation.
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { MergeMethod, PullRequest } from "../bindings/commands";
import { unwrapResult } from "../bindings/runtime";
import { refreshAll } from "../changes/branch-store";
import { commands } from "../ipc/ipc-result";
import { errorMessage } from "../ipc/error-message";
import { pullRequestCopy } from "./pull-request-copy";
import { refreshPullRequest } from "./pull-request-store";
import { actionButtons, actionDoneText, actionOf, canAutoMerge, canMergeNow, offeredMethods, type ActionButton } from "./pull-request-view";
import { fieldClass, primarySmallButton, smallButton } from "./ui";

const copy = pullRequestCopy.actions;

/** The repository's merge methods while the pull request is open; an answer for an older view is dropped. */
function useMergeMethods(worktreePath: string, open: boolean): MergeMethod[] | "failed" | null {
  const [methods, setMethods] = useState<MergeMethod[] | "failed" | null>(null);
  useEffect(() => {
    if (!open) return undefined;
    let live = true;
    unwrapResult(commands.getMergeMethods(worktreePath)).then(
      (list) => live && setMethods(list),
      () => live && setMethods("failed"),
    );
    return () => {
      live = false;
    };
  }, [worktreePath, open]);
  return methods;
}

export function PullRequestActions({ worktreePath, pr, full }: { worktreePath: string; pr: PullRequest; full: boolean }) {
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [chosen, setChosen] = useState<MergeMethod | null>(null);
  const [confirming, setConfirming] = useState(false);
  const methods = offeredMethods(useMergeMethods(worktreePath, pr.state === "open"));
  const method = chosen !== null && methods.includes(chosen) ? chosen : (methods[0] ?? null);
  const mergeNowRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const wasConfirming = useRef(false);

  useEffect(() => {
    setConfirming(false);
  }, [worktreePath, pr.number, pr.headSha, pr.baseBranch, method]);
  useEffect(() => {
    if (confirming) cancelRef.current?.focus();
    else if (wasConfirming.current) mergeNowRef.current?.focus();
    wasConfirming.current = confirming;
  }, [confirming]);

  const buttons = actionButtons(pr, full);
  if (buttons.length === 0) return null;
  const mergePossible = canMergeNow(pr) || canAutoMerge(pr);

  const run = async (id: ActionButton["id"]) => {
    setRunning(true);
    setFailure(null);
    try {
      await unwrapResult(commands.runPullRequestAction(worktreePath, pr.number, actionOf(id, method ?? "squash"), pr.headSha));
      if (id === "mergeNow") setConfirming(false);
      toast.success(actionDoneText(id));
      void refreshPullRequest(worktreePath);
      void refreshAll(worktreePath);
    } catch (error) {
      setFailure(copy.failed(errorMessage(error)));
    } finally {
      setRunning(false);
    }
  };

  const label: Record<ActionButton["id"], string> = {
    reopen: copy.reopen,
    markReady: copy.markReady,
    mergeNow: copy.mergeNow,
    autoMerge: copy.autoMerge,
    markDraft: copy.markDraft,
    close: copy.close,
  };
  const showsMethods = buttons.some((b) => b.id === "mergeNow" || b.id === "autoMerge");

  return (
    <div role="group" aria-label={copy.label} className="flex flex-col gap-2">
      {showsMethods && (
        <label className="flex flex-col gap-1 text-meta text-muted-foreground">
          {copy.mergeMethod}
          <select
            className={`${fieldClass} h-7`}
            value={method ?? ""}
            disabled={running || method === null || !mergePossible}
            onChange={(event) => setChosen(event.target.value as MergeMethod)}
          >
            {methods.map((m) => (
              <option key={m} value={m}>
                {copy.methods[m]}
              </option>
            ))}
          </select>
        </label>
      )}
      {confirming ? (
        <div
          role="alert"
          className="flex flex-col gap-2 rounded-md border border-destructive/50 p-2"
          onKeyDown={(event) => {
            if (event.key === "Escape" && !running) setConfirming(false);
          }}
        >
          <p className="text-meta">{copy.mergeWarning(pr.number, pr.baseBranch)}</p>
          <div className="flex gap-2">
            <button type="button" className={primarySmallButton} disabled={running} onClick={() => void run("mergeNow")}>
              {copy.confirmMerge}
            </button>
            <button type="button" ref={cancelRef} className={smallButton} disabled={running} onClick={() => setConfirming(false)}>
              {copy.cancel}
            </button>
          </div>
        </div>
      ) : null}
      <div className="flex flex-wrap gap-2">
        {buttons.map((button) =>
          button.id === "mergeNow" ? (
            confirming ? null : (
              <button
                key={button.id}
                ref={mergeNowRef}
                type="button"
                className={primarySmallButton}
                disabled={running || button.disabled || method === null}
                onClick={() => setConfirming(true)}
              >
                {label.mergeNow}
              </button>
            )
          ) : (
            <button key={button.id} type="button" className={smallButton} disabled={running} onClick={() => void run(button.id)}>
              {label[button.id]}
            </button>
          ),
        )}
      </div>
      {failure && (
        <p role="alert" className="text-meta text-destructive">
          {failure}
        </p>
      )}
    </div>
  );
}
