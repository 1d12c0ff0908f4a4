// What the execution section lists: host names, the exceptions in force, and what the exception
// form can still offer.
import type { ExecutionSettings, ExecutionTask, RemoteHost } from "../shared/bots-api";
import { botsCopy } from "../shared/bots-copy";

export const LOCAL_HOST = "local";

export function hostName(id: string, hosts: readonly RemoteHost[]): string {
  if (id === LOCAL_HOST) return botsCopy.execution.thisComputer;
  const host = hosts.find((h) => h.id === id);
  return host?.label || id;
}

/** The name, and the SSH alias in brackets when there is one that reads differently. */
export function hostIdentity(id: string, hosts: readonly RemoteHost[]): string {
  const name = hostName(id, hosts);
  const alias = hosts.find((h) => h.id === id)?.alias;
  return alias && alias !== name ? `${name} (${alias})` : name;
}

export const lastSegment = (path: string) => path.replace(/\/+$/, "").split("/").pop() ?? path;

/** Granted tasks on hosts that are not permanently allowed anyway. */
export function grantedTasks(settings: ExecutionSettings): ExecutionTask[] {
  return settings.tasks.filter((task) => task.accessGranted && !settings.alwaysHosts.includes(task.hostId));
}

/** Tasks the form can still grant: not granted, on a host without a permanent exception. */
export function eligibleTasks(settings: ExecutionSettings): ExecutionTask[] {
  return settings.tasks.filter((task) => !task.accessGranted && !settings.alwaysHosts.includes(task.hostId));
}

/** This computer and the remote hosts, without those already permanently allowed. */
export function eligibleHosts(settings: ExecutionSettings, hosts: readonly RemoteHost[]): string[] {
  return [LOCAL_HOST, ...hosts.map((h) => h.id)].filter((id) => !settings.alwaysHosts.includes(id));
}

/** Whether a granted task sits on a permanently allowed host, so a host revoke also drops it. */
export const taskUnderAllowedHost = (settings: ExecutionSettings) =>
  settings.tasks.some((task) => task.accessGranted && settings.alwaysHosts.includes(task.hostId));
