// Types a file's path into a running agent of the worktree, without pressing Enter.
import * as Dialog from "@radix-ui/react-dialog";
import { useState } from "react";
import { toast } from "sonner";
import { errorMessage } from "../ipc/error-message";
import type { TerminalInfo } from "../ipc/types";
import { uiCopy } from "../lib/ui-copy";
import { sendTextToAgent, useRunningAgents } from "../terminal/selectors";
import { quotePathForShell } from "./path-quoting";

const copy = uiCopy.files;

const agentLabel = (session: TerminalInfo, index: number) => copy.agentChoice(session.title ?? session.harness ?? session.shell, index + 1);

export function SendPathDialog({ worktree, path, onClose }: { worktree: string; path: string; onClose: () => void }) {
  const agents = useRunningAgents(worktree);
  const [chosen, setChosen] = useState<string>(agents[0]?.id ?? "");
  const [busy, setBusy] = useState(false);
  const insert = async () => {
    setBusy(true);
    try {
      await sendTextToAgent(chosen, `${quotePathForShell(path)} `);
      toast.success(copy.pathInserted);
      onClose();
    } catch (error) {
      toast.error(copy.insertFailed, { description: errorMessage(error) });
      setBusy(false);
    }
  };
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !busy && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/50" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 w-[min(420px,90vw)] -translate-x-1/2 -translate-y-1/2 rounded-lg border bg-popover p-5 text-sm shadow-lg">
          <Dialog.Title className="text-base font-medium">{copy.sendToAgent}</Dialog.Title>
          <Dialog.Description className="mt-1 break-all font-mono text-foreground" data-selectable>
            {path}
          </Dialog.Description>
          <label className="mt-4 flex flex-col gap-1">
            <span className="sr-only">{copy.selectAgent}</span>
            <select
              aria-label={copy.selectAgent}
              value={chosen}
              disabled={agents.length === 0}
              onChange={(event) => setChosen(event.target.value)}
              className="rounded-md border border-input bg-transparent px-2 py-1.5"
            >
              {agents.length === 0 && <option value="">{copy.selectAgent}</option>}
              {agents.map((session, index) => (
                <option key={session.id} value={session.id}>
                  {agentLabel(session, index)}
                </option>
              ))}
            </select>
          </label>
          <div className="mt-5 flex justify-end gap-2">
            <button type="button" disabled={busy} className="rounded-md border border-input px-3 py-1.5 hover:bg-accent disabled:opacity-50" onClick={onClose}>
              {copy.cancel}
            </button>
            <button
              type="button"
              disabled={busy || chosen === ""}
              className="rounded-md bg-primary px-3 py-1.5 font-medium text-primary-foreground disabled:opacity-50"
              onClick={() => void insert()}
            >
              {copy.insertPath}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
