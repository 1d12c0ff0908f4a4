// The side panel of the Remote view: the saved SSH hosts, each with its icon and status.
import { useEffect, useState } from "react";
import { Plus } from "lucide-react";
import { useNavigationStore } from "../stores/navigation-store";
import { SidebarEntityIcon } from "../workspace/SidebarEntityIcon";
import { AddHostDialog } from "./HostDialogs";
import { HostStatus } from "./HostStatus";
import { useHostsStore } from "./hosts-store";
import { remoteCopy as c } from "./remote-copy";

export function RemotePanel() {
  const hosts = useHostsStore((s) => s.hosts);
  const hostId = useHostsStore((s) => s.hostId);
  const [adding, setAdding] = useState(false);
  useEffect(() => {
    if (!useHostsStore.getState().hostList) void useHostsStore.getState().load();
  }, []);
  const choose = (id: string) => {
    useHostsStore.getState().selectHost(id);
    useNavigationStore.getState().setDrawerOpen(false);
  };
  return (
    <section className="flex h-full flex-col bg-sidebar">
      <div className="flex items-center justify-between px-3 pt-3">
        <h2 className="text-meta font-medium uppercase tracking-wide text-muted-foreground">{c.hosts}</h2>
        <button type="button" aria-label={c.addHost} title={c.addHost} onClick={() => setAdding(true)}
          className="flex size-6 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground">
          <Plus size={14} aria-hidden />
        </button>
      </div>
      {hosts.length === 0 ? (
        <p className="px-3 pt-2 text-muted-foreground">{c.noHosts}</p>
      ) : (
        <ul className="flex flex-col gap-0.5 p-1.5" aria-label={c.hosts}>
          {hosts.map((host) => (
            <li key={host.id}>
              <button type="button" aria-current={host.id === hostId ? "true" : undefined} onClick={() => choose(host.id)}
                className="flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left hover:bg-accent aria-[current]:bg-accent">
                <SidebarEntityIcon kind="host" id={host.id} />
                <span className="min-w-0 flex-1 truncate" title={host.label}>{host.label}</span>
                <HostStatus status={host.status} />
              </button>
            </li>
          ))}
        </ul>
      )}
      {adding && <AddHostDialog onClose={() => setAdding(false)} />}
    </section>
  );
}
