// Previews of a remote worktree: the ports its processes opened on the SSH host, each opened
// through the host connection in the program's browser.
import { useCallback, useEffect, useState } from "react";
import { useBrowserStore } from "../../browser/browser-store";
import { uiCopy } from "../../lib/ui-copy";
import { remoteCall, remoteCommands } from "../../remote/remote-api";
import { useDialogStore } from "../../stores/dialog-store";
import { buttonClass, Footer, FormDialog } from "./dialog-frame";
import { worktreeTarget, type WorktreeTarget } from "./targets";
import { worktreeLabel } from "./worktree-label";

const c = uiCopy.workspaceDialogs;
const p = c.worktreePreview;

const close = () => useDialogStore.getState().askWorktreePreview(null);

export default function WorktreePreviewDialog() {
  const target = worktreeTarget(useDialogStore((s) => s.worktreePreviewFor));
  if (!target) return null;
  return <WorktreePreview key={target.worktree.path} target={target} />;
}

function WorktreePreview({ target }: { target: WorktreeTarget }) {
  const path = target.worktree.path;
  const [ports, setPorts] = useState<number[] | null>(null);
  const [looking, setLooking] = useState(false);
  const [opening, setOpening] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const look = useCallback(async () => {
    setLooking(true);
    setError(null);
    try {
      setPorts(await remoteCall(remoteCommands.worktreePorts(path)));
    } catch (failure) {
      // A failed lookup found nothing: the empty list shows beside the alert.
      setPorts([]);
      setError(p.lookFailed((failure as Error).message));
    } finally {
      setLooking(false);
    }
  }, [path]);
  useEffect(() => {
    void look();
  }, [look]);

  const open = async (port: number) => {
    setOpening(true);
    setError(null);
    try {
      const page = await remoteCall(remoteCommands.worktreePreviewOpen(path, port));
      await useBrowserStore.getState().showPage(page.id);
      close();
    } catch (failure) {
      setError(p.lookFailed((failure as Error).message));
      setOpening(false);
    }
  };

  return (
    <FormDialog title={p.title(worktreeLabel(target.worktree).text)} description={p.body} onClose={opening ? undefined : close}>
      {looking ? (
        <p role="status" className="text-muted-foreground">{p.looking}</p>
      ) : ports !== null && ports.length === 0 ? (
        <p className="text-muted-foreground">{p.none}</p>
      ) : (
        ports !== null && (
          <ul className="flex flex-col gap-1.5">
            {ports.map((port) => (
              <li key={port} className="flex items-center gap-2">
                <span className="flex-1">{p.port(port)}</span>
                <button type="button" className={buttonClass} disabled={opening} onClick={() => void open(port)}>{p.open}</button>
              </li>
            ))}
          </ul>
        )
      )}
      {error && <p role="alert" className="text-meta text-destructive" data-selectable>{error}</p>}
      <Footer>
        <button type="button" className={buttonClass} disabled={looking || opening} onClick={() => void look()}>{p.lookAgain}</button>
        <button type="button" className={buttonClass} disabled={opening} onClick={close}>{c.cancel}</button>
      </Footer>
    </FormDialog>
  );
}
