// The files of a pull request, read page by page, beside the patch of the chosen file.
import { SquarePen } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { PullRequestFile } from "../bindings/commands";
import { unwrapResult } from "../bindings/runtime";
import { useEditorStore } from "../editor/editor-store";
import { errorMessage } from "../ipc/error-message";
import { commands } from "../ipc/ipc-result";
import { useRightPanelStore } from "../stores/right-panel-store";
import { parsePatch, type PatchRow } from "./patch-rows";
import { pullRequestCopy } from "./pull-request-copy";
import { Note, smallButton } from "./ui";

const copy = pullRequestCopy.files;

type Pages = {
  files: PullRequestFile[];
  nextPage: number | null;
  /** The page being read, or null. */
  reading: number | null;
  failed: { page: number; message: string } | null;
};

function splitName(filename: string): { name: string; folder: string } {
  const cut = filename.lastIndexOf("/");
  return cut < 0 ? { name: filename, folder: "" } : { name: filename.slice(cut + 1), folder: filename.slice(0, cut) };
}

function PatchLine({ row }: { row: PatchRow }) {
  if (row.kind === "hunk") return <div className="bg-accent px-2 text-muted-foreground">{row.text}</div>;
  if (row.kind === "note") return <div className="px-2 text-muted-foreground italic">{row.text}</div>;
  const oldLine = row.kind === "add" ? "" : row.oldLine;
  const newLine = row.kind === "del" ? "" : row.newLine;
  const sign = row.kind === "add" ? "+" : row.kind === "del" ? "\u2212" : "";
  const tint = row.kind === "add" ? "bg-[var(--diff-added)]/15" : row.kind === "del" ? "bg-[var(--diff-removed)]/15" : "";
  return (
    <div data-kind={row.kind} className={`grid grid-cols-[2.625rem_2.625rem_1.5625rem_auto] ${tint}`}>
      <span className="pr-1 text-right text-muted-foreground">{oldLine}</span>
      <span className="pr-1 text-right text-muted-foreground">{newLine}</span>
      <span className="text-center">{sign}</span>
      <span className="whitespace-pre">{row.text}</span>
    </div>
  );
}

function PatchPane({ file }: { file: PullRequestFile }) {
  return (
    <div className="flex min-h-0 min-w-0 flex-1 flex-col">
      <div className="flex gap-2 border-b border-hairline px-2 py-1">
        <span data-selectable className="min-w-0 truncate font-mono">{file.filename}</span>
        <span className="text-[var(--diff-added)]">+{file.additions}</span>
        <span className="text-[var(--diff-removed)]">{"\u2212"}{file.deletions}</span>
      </div>
      {file.patch === null ? (
        <Note>{copy.noPatch}</Note>
      ) : (
        <div role="region" aria-label={copy.diff} data-selectable className="min-h-0 flex-1 overflow-auto font-mono text-meta">
          {parsePatch(file.patch).map((row, index) => (
            <PatchLine key={index} row={row} />
          ))}
        </div>
      )}
    </div>
  );
}

export function FilesTab({ worktreePath, number, head }: { worktreePath: string; number: number; head: string }) {
  const [pages, setPages] = useState<Pages>({ files: [], nextPage: null, reading: 1, failed: null });
  const [selected, setSelected] = useState(0);
  const live = useRef(true);

  const read = async (page: number) => {
    setPages((p) => ({ ...p, reading: page, failed: null }));
    try {
      const answer = await unwrapResult(commands.getPullRequestFiles(worktreePath, number, head, page));
      if (!live.current) return;
      setPages((p) => ({
        files: page === 1 ? answer.files : [...p.files, ...answer.files],
        nextPage: answer.nextPage,
        reading: null,
        failed: null,
      }));
    } catch (error) {
      if (live.current) setPages((p) => ({ ...p, reading: null, failed: { page, message: errorMessage(error) } }));
    }
  };

  useEffect(() => {
    live.current = true;
    void read(1);
    return () => {
      live.current = false;
    };
    // The view is keyed by worktree, number and head: it mounts afresh for a new one.
  }, []);

  const openInEditor = (filename: string) => {
    useRightPanelStore.getState().expandSection(null);
    useEditorStore.getState().open(worktreePath, filename, { view: "edit" });
  };

  const file = pages.files[selected] ?? pages.files[0];
  return (
    <div className="flex flex-col gap-2">
      {pages.failed && (
        <div className="flex items-center gap-2">
          <Note tone="removed" role="alert">{pages.failed.message}</Note>
          <button type="button" className={smallButton} onClick={() => void read(pages.failed?.page ?? 1)}>
            {copy.retry}
          </button>
        </div>
      )}
      {pages.reading !== null && <Note role="status">{copy.loading}</Note>}
      {pages.reading === null && !pages.failed && pages.files.length === 0 && <Note>{copy.none}</Note>}
      {pages.files.length > 0 && (
        <div className="flex min-h-[min(530px,62vh)] flex-col rounded-md border border-hairline min-[1121px]:flex-row">
          <div className="flex shrink-0 flex-col border-b border-hairline min-[1121px]:w-[14.75rem] min-[1121px]:min-w-[11rem] min-[1121px]:border-r min-[1121px]:border-b-0">
            <h3 className="px-2 py-1 text-meta font-medium text-muted-foreground">
              {copy.heading} <span>{pages.files.length}</span>
            </h3>
            <ul className="min-h-0 flex-1 overflow-auto">
              {pages.files.map((f, index) => {
                const { name, folder } = splitName(f.filename);
                return (
                  <li key={f.filename} className={`flex items-center gap-1 px-1 ${f === file ? "bg-accent" : ""}`}>
                    <button
                      type="button"
                      aria-label={copy.counts(f.filename, f.additions, f.deletions)}
                      aria-current={f === file ? "true" : undefined}
                      className="flex min-w-0 flex-1 flex-col items-start px-1 py-0.5 text-left"
                      onClick={() => setSelected(index)}
                    >
                      <span className="w-full truncate">{name}</span>
                      <span className="flex w-full gap-1.5 text-meta">
                        <span className="min-w-0 flex-1 truncate text-muted-foreground">{folder}</span>
                        <span className="text-[var(--diff-added)]">+{f.additions}</span>
                        <span className="text-[var(--diff-removed)]">{"\u2212"}{f.deletions}</span>
                      </span>
                    </button>
                    {f.status !== "removed" && (
                      <button type="button" aria-label={copy.openInEditor(f.filename)} title={copy.openInEditor(f.filename)}
                        className="rounded px-1 text-meta text-muted-foreground hover:bg-accent" onClick={() => openInEditor(f.filename)}>
                        <SquarePen size={12} aria-hidden />
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
            {pages.nextPage !== null && pages.reading === null && !pages.failed && (
              <button type="button" className={`${smallButton} m-1`} onClick={() => void read(pages.nextPage ?? 1)}>
                {copy.loadMore}
              </button>
            )}
          </div>
          {file && <PatchPane file={file} />}
        </div>
      )}
    </div>
  );
}
