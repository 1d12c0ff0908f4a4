// A background task on an SSH host in the projects sidebar: preparing with a spinner, or failed
// with its sentence and the choice to retry or dismiss it.
import { AlertCircle, Loader2 } from "lucide-react";
import { useHostsStore } from "./hosts-store";
import { remoteCopy as c } from "./remote-copy";
import { taskDisplayName, useRemoteTasksStore, type RemoteTask } from "./remote-tasks-store";

export function RemoteTaskRow({ task }: { task: RemoteTask }) {
  const hostLabel = useHostsStore((s) => s.hosts.find((host) => host.id === task.request.hostId)?.label ?? c.hostFallback);
  const failed = task.status === "failed";
  const name = taskDisplayName(task.request);
  return (
    <li className="flex flex-col gap-0.5 px-2 py-1" aria-label={name}>
      <span className="flex items-center gap-1.5">
        {failed ? <AlertCircle size={12} className="shrink-0 text-destructive" aria-hidden /> : <Loader2 size={12} className="shrink-0 animate-spin" aria-hidden />}
        <span className="truncate">{name}</span>
      </span>
      <span className="truncate text-meta text-muted-foreground">{failed ? c.taskFailed(hostLabel) : c.taskPreparing(hostLabel)}</span>
      {failed && (
        <>
          <span className="text-meta text-destructive" data-selectable>{task.error}</span>
          <span className="flex gap-1.5">
            <button type="button" className="rounded-md border border-input px-2 text-meta hover:bg-accent" onClick={() => useRemoteTasksStore.getState().retry(task.id)}>
              {c.retry}
            </button>
            <button type="button" className="rounded-md border border-input px-2 text-meta hover:bg-accent" onClick={() => useRemoteTasksStore.getState().dismiss(task.id)}>
              {c.dismiss}
            </button>
          </span>
        </>
      )}
    </li>
  );
}
