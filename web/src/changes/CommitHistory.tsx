// The branch's recent commits; opening one lists its files, and a file opens as a commit tab.
import { ChevronRight } from "lucide-react";
import { useState } from "react";
import type { CommitEntry } from "../ipc/types";
import { commitFilesKey, useBranchStore } from "./branch-store";
import { directoryOf, fileName, kindLetter, kindTone, toneClass } from "./change-sections";
import { commitsCopy } from "./changes-copy";
import { LineCounts } from "./ChangeList";
import { openCommitFile } from "./editor-link";
import { relativeTime } from "./relative-time";

const copy = commitsCopy;

function CommitFiles({ worktreePath, hash }: { worktreePath: string; hash: string }) {
  const entry = useBranchStore((s) => s.commitFiles[commitFilesKey(worktreePath, hash)]);
  const note = (text: string) => <p className="py-1 pl-6 text-meta text-muted-foreground">{text}</p>;
  if (!entry || entry.status === "loading") return note(copy.readingFiles);
  if (entry.status === "error") return note(copy.filesFailed);
  if (entry.files.length === 0) return note(copy.noFiles);
  return (
    <ul aria-label={copy.filesLabel(hash.slice(0, 7))} className="pb-1 pl-4">
      {entry.files.map((file) => {
        const directory = directoryOf(file.path);
        return (
          <li key={file.path}>
            <button
              type="button"
              title={file.path}
              onClick={() => openCommitFile(worktreePath, hash, file)}
              className="flex h-6 w-full items-center gap-1.5 rounded-sm px-1.5 text-left hover:bg-accent/60"
            >
              <span className={`w-3 shrink-0 text-center font-mono text-meta font-semibold ${toneClass(kindTone(file.kind))}`} aria-hidden>
                {kindLetter(file.kind)}
              </span>
              <span className="min-w-0 shrink truncate">{fileName(file.path)}</span>
              <span className="min-w-0 flex-1 truncate text-meta text-muted-foreground">{directory}</span>
              {file.lines && <LineCounts added={file.lines.added} removed={file.lines.removed} />}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function CommitItem({ worktreePath, commit, readAt, showPushed }: { worktreePath: string; commit: CommitEntry; readAt: number; showPushed: boolean }) {
  const [open, setOpen] = useState(false);
  const toggle = () => {
    if (!open) void useBranchStore.getState().loadCommitFiles(worktreePath, commit.hash);
    setOpen(!open);
  };
  return (
    <li>
      <button
        type="button"
        aria-expanded={open}
        title={copy.tooltip(commit.hash, commit.subject)}
        onClick={toggle}
        className="flex w-full items-start gap-1 rounded-sm px-1 py-1 text-left hover:bg-accent/60"
      >
        <ChevronRight size={13} className={`mt-0.5 shrink-0 text-muted-foreground transition-transform ${open ? "rotate-90" : ""}`} />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate">{commit.subject}</span>
          <span className="flex min-w-0 items-center gap-1.5 text-meta text-muted-foreground">
            <span className="font-mono">{commit.shortHash}</span>
            <span className="min-w-0 truncate">{copy.byline(commit.author, relativeTime(commit.timestamp, readAt))}</span>
            {showPushed &&
              (commit.pushed ? (
                <span className={`shrink-0 ${toneClass("added")}`}>{copy.pushed}</span>
              ) : (
                <span className={`shrink-0 ${toneClass("modified")}`}>{copy.notPushed}</span>
              ))}
          </span>
        </span>
      </button>
      {open && <CommitFiles worktreePath={worktreePath} hash={commit.hash} />}
    </li>
  );
}

export function CommitHistory({ worktreePath }: { worktreePath: string }) {
  const list = useBranchStore((s) => s.commits[worktreePath]);
  const hasRemote = useBranchStore((s) => (s.sync[worktreePath]?.remote ?? null) !== null);
  if (!list) return <p className="py-2 text-meta text-muted-foreground">{copy.reading}</p>;
  if (list.commits.length === 0) return <p className="py-2 text-meta text-muted-foreground">{copy.empty}</p>;
  return (
    <ul aria-label={copy.listLabel} className="flex flex-col">
      {list.commits.map((commit) => (
        <CommitItem key={commit.hash} worktreePath={worktreePath} commit={commit} readAt={list.readAt} showPushed={hasRemote} />
      ))}
    </ul>
  );
}
