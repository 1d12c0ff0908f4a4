// The pull request of a worktree's branch: compact in the context panel, full when expanded into
// the workspace. Without a pull request it offers the creation form; a read failure offers Retry.
import { ArrowLeft, ExternalLink, Minimize2 } from "lucide-react";
import { useRef, useState } from "react";
import { useShallow } from "zustand/react/shallow";
import type { IpcErrorKind, PullRequest } from "../bindings/commands";
import { uiCopy } from "../lib/ui-copy";
import { useDialogStore } from "../stores/dialog-store";
import { useRightPanelStore } from "../stores/right-panel-store";
import { useWorkspaceStore } from "../stores/workspace-store";
import { ownerOfWorktree } from "../workspace/project-tree";
import { ChecksTab } from "./ChecksTab";
import { CreationForm } from "./CreationForm";
import { DiscussionTab } from "./DiscussionTab";
import { discussionCount, useDiscussionStore } from "./discussion-store";
import { FilesTab } from "./FilesTab";
import { openLink } from "./open-link";
import { PullRequestActions } from "./PullRequestActions";
import { pullRequestCopy as copy } from "./pull-request-copy";
import { refreshPullRequest, usePullRequestStore } from "./pull-request-store";
import { badgeOf, readFailureDetail } from "./pull-request-view";
import { StatusBlock } from "./StatusBlock";
import { dotClass, Note, smallButton } from "./ui";
import { useRefreshLoop } from "./use-refresh-loop";

export type PanelLayout = "compact" | "full";

function Badge({ pr }: { pr: PullRequest }) {
  const badge = badgeOf(pr);
  return (
    <span className="inline-flex items-center gap-1.5 rounded-full border border-input px-2 text-meta">
      <span aria-hidden className={`size-1.5 rounded-full ${dotClass[badge.tone]}`} />
      {badge.text}
    </span>
  );
}

function Branches({ pr }: { pr: PullRequest }) {
  return (
    <span aria-label={copy.branches} data-selectable className="flex min-w-0 items-center gap-1 font-mono text-meta text-muted-foreground">
      <span className="truncate">{pr.baseBranch}</span>
      <ArrowLeft size={12} aria-hidden className="shrink-0" />
      <span className="truncate">{pr.headBranch}</span>
    </span>
  );
}

/** "Clean up worktree" for a merged pull request outside the repository's main worktree. */
function CleanUpOffer({ worktreePath, pr }: { worktreePath: string; pr: PullRequest }) {
  const owner = useWorkspaceStore(
    useShallow((s) => {
      const repo = ownerOfWorktree(s.repos, s.worktrees, worktreePath);
      const worktree = repo ? (s.worktrees[repo.id] ?? []).find((w) => w.path === worktreePath) : undefined;
      return repo && worktree ? { repoId: repo.id, worktree } : null;
    }),
  );
  if (pr.state !== "merged" || owner === null || owner.worktree.isMain) return null;
  return (
    <div className="flex flex-col gap-1.5">
      <Note>{copy.cleanUp.merged}</Note>
      <button type="button" className={`${smallButton} self-start`} onClick={() => useDialogStore.getState().askCleanUp(owner)}>
        {copy.cleanUp.action}
      </button>
    </div>
  );
}

function CompactView({ worktreePath, pr }: { worktreePath: string; pr: PullRequest }) {
  return (
    <div className="flex flex-col gap-2 p-3">
      <div className="flex items-center gap-2">
        <span className="font-medium">{copy.number(pr.number)}</span>
        <Badge pr={pr} />
      </div>
      <p className="break-words">{pr.title}</p>
      <Branches pr={pr} />
      <StatusBlock pr={pr} />
      <PullRequestActions worktreePath={worktreePath} pr={pr} full={false} />
      <CleanUpOffer worktreePath={worktreePath} pr={pr} />
    </div>
  );
}

type Tab = "discussion" | "files" | "checks";

function FullView({ worktreePath, pr }: { worktreePath: string; pr: PullRequest }) {
  const [tab, setTab] = useState<Tab>("discussion");
  const discussion = useDiscussionStore((s) => s.entries[worktreePath]);
  const tabRefs = useRef<Partial<Record<Tab, HTMLButtonElement | null>>>({});
  useRefreshLoop(`${worktreePath}\n${pr.number}`, () => void useDiscussionStore.getState().refresh(worktreePath, pr.number));

  const show = (next: Tab, focus: boolean) => {
    setTab(next);
    if (focus) tabRefs.current[next]?.focus();
  };
  const tabs: { id: Tab; label: string }[] = [
    { id: "discussion", label: copy.tabs.discussion(discussionCount(discussion)) },
    { id: "files", label: copy.tabs.files },
    { id: "checks", label: copy.tabs.checks(pr.checks.length) },
  ];
  return (
    <div className="flex flex-col gap-3 p-4">
      <div className="flex items-start gap-2">
        <h2 className="min-w-0 flex-1 text-base font-medium break-words">
          {pr.title} <span className="text-muted-foreground">{copy.number(pr.number)}</span>
        </h2>
        <button type="button" className={`${smallButton} flex items-center gap-1`} onClick={() => void openLink(pr.url)}>
          <ExternalLink size={12} aria-hidden />
          {copy.openOnGitHub}
        </button>
      </div>
      <div className="flex items-center gap-2">
        <Badge pr={pr} />
        <Branches pr={pr} />
      </div>
      <StatusBlock pr={pr} links={{ onViewChecks: () => show("checks", true), onViewReview: () => show("discussion", true) }} />
      <div role="radiogroup" aria-label={copy.show} className="flex gap-0.5 self-start rounded-md border border-input p-0.5">
        {tabs.map(({ id, label }) => (
          <button
            key={id}
            ref={(node) => {
              tabRefs.current[id] = node;
            }}
            type="button"
            role="radio"
            aria-checked={tab === id}
            onClick={() => setTab(id)}
            className={`h-6 rounded px-2 text-meta font-medium ${tab === id ? "bg-accent text-accent-foreground" : "text-muted-foreground hover:text-foreground"}`}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === "files" ? (
        <FilesTab key={`${worktreePath}\n${pr.number}\n${pr.headSha}`} worktreePath={worktreePath} number={pr.number} head={pr.headSha} />
      ) : (
        <div className="flex flex-col gap-4 min-[900px]:flex-row">
          <div className="min-w-0 flex-1">
            {tab === "discussion" ? <DiscussionTab worktreePath={worktreePath} number={pr.number} /> : <ChecksTab worktreePath={worktreePath} pr={pr} />}
          </div>
          <aside className="flex flex-col gap-3 min-[900px]:w-64">
            <PullRequestActions worktreePath={worktreePath} pr={pr} full />
            <CleanUpOffer worktreePath={worktreePath} pr={pr} />
          </aside>
        </div>
      )}
    </div>
  );
}

function ReadFailure({ worktreePath, kind, message }: { worktreePath: string; kind: IpcErrorKind; message: string }) {
  return (
    <div className="flex flex-col gap-2 p-3">
      <p className="font-medium">{copy.readFailed}</p>
      <Note role="alert">{readFailureDetail(kind, message)}</Note>
      <div className="flex gap-2">
        <button type="button" className={smallButton} onClick={() => void refreshPullRequest(worktreePath)}>
          {copy.retry}
        </button>
        {kind === "ghNoRemote" && (
          <button type="button" className={smallButton} onClick={() => useDialogStore.getState().askCreateRemote({ worktreePath })}>
            {copy.createRemote}
          </button>
        )}
      </div>
    </div>
  );
}

export function PullRequestPanel({ worktreePath, layout }: { worktreePath: string | null; layout: PanelLayout }) {
  const entry = usePullRequestStore((s) => (worktreePath === null ? undefined : s.entries[worktreePath]));
  useRefreshLoop(worktreePath, () => worktreePath !== null && void refreshPullRequest(worktreePath));
  if (worktreePath === null) return <div className="p-3"><Note>{copy.noWorktree}</Note></div>;
  if (entry === undefined) return <div className="p-3"><Note role="status">{copy.looking}</Note></div>;
  if (entry.status === "error") return <ReadFailure worktreePath={worktreePath} kind={entry.kind} message={entry.message} />;
  if (entry.pullRequest === null) {
    return (
      <div className={layout === "full" ? "max-w-xl p-4" : "p-3"}>
        <CreationForm key={worktreePath} worktreePath={worktreePath} />
      </div>
    );
  }
  const pr = entry.pullRequest;
  const key = `${worktreePath}\n${pr.number}`;
  return layout === "full" ? <FullView key={key} worktreePath={worktreePath} pr={pr} /> : <CompactView key={key} worktreePath={worktreePath} pr={pr} />;
}

/** The pull request view over the workspace, with a way back into the context panel. */
export function ExpandedPullRequest({ worktreePath }: { worktreePath: string | null }) {
  const name = uiCopy.contextPanel.pullRequest;
  const collapse = () => {
    const panel = useRightPanelStore.getState();
    panel.expandSection(null);
    panel.selectSection("pull-request");
    panel.openDocked();
  };
  return (
    <div className="relative size-full overflow-auto">
      <button
        type="button"
        aria-label={uiCopy.rightPanel.collapse(name)}
        title={uiCopy.rightPanel.collapse(name)}
        onClick={collapse}
        className="absolute top-3 right-3 z-10 flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent"
      >
        <Minimize2 size={14} />
      </button>
      <div className="pr-10">
        <PullRequestPanel worktreePath={worktreePath} layout="full" />
      </div>
    </div>
  );
}
