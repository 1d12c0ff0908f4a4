// The remote hosts' commands, typed, from the generated bindings. Their failures are sentences the
// views show unchanged.
import type { HostSetupPackage, RemoteTerminalEvent } from "../bindings/commands";
import type { Channel, Result } from "../bindings/runtime";
import { commands } from "../ipc/bindings";

/** One message of a remote shell's output channel. */
export type RemoteShellOutput = RemoteTerminalEvent;

/** The data of an ok answer; a refusal is thrown as an Error carrying its sentence. */
export async function remoteCall<T>(answer: Promise<Result<T, string>>): Promise<T> {
  const settled = await answer;
  if (settled.status === "ok") return settled.data;
  const error = settled.error as unknown;
  if (typeof error === "string") throw new Error(error);
  const message = (error as { message?: unknown } | null)?.message;
  throw new Error(typeof message === "string" ? message : String(error));
}

export const remoteCommands = {
  hosts: () => commands.remoteHosts(),
  save: (id: string | null, label: string, alias: string, serverDirectory: string | null) =>
    commands.remoteHostSave(id, label, alias, serverDirectory),
  remove: (id: string) => commands.remoteHostRemove(id),
  probe: (id: string) => commands.remoteHostProbe(id),
  setupCheck: (alias: string) => commands.remoteHostSetupCheck(alias),
  setupInstall: (alias: string, packages: HostSetupPackage[]) => commands.remoteHostSetupInstall(alias, packages),
  checkouts: () => commands.remoteCheckouts(),
  projectImport: (hostId: string, path: string, scopeId: string | null) =>
    commands.remoteProjectImport(hostId, path, scopeId),
  projectClone: (hostId: string, url: string, scopeId: string | null) => commands.remoteProjectClone(hostId, url, scopeId),
  createWorktree: (repoId: string, hostId: string, base: string, branch: string) =>
    commands.remoteCreateProjectWorktree(repoId, hostId, base, branch),
  previewStart: (hostId: string, remotePort: number) => commands.remotePreviewStart(hostId, remotePort),
  previews: () => commands.remotePreviews(),
  previewStop: (id: string) => commands.remotePreviewStop(id),
  previewOpen: (id: string, hostId: string) => commands.remoteHostPreviewOpen(id, hostId),
  worktreePorts: (worktreePath: string) => commands.remoteWorktreePorts(worktreePath),
  worktreePreviewOpen: (worktreePath: string, port: number) => commands.remoteWorktreePreviewOpen(worktreePath, port),
  previewOpenExternal: (id: string, hostId: string) => commands.remoteHostPreviewOpenExternal(id, hostId),
  terminalOpen: (hostId: string, cols: number, rows: number, onOutput: Channel<RemoteShellOutput>) =>
    commands.remoteHostTerminalOpen(hostId, cols, rows, onOutput),
  setupOpenInstall: (alias: string, packages: HostSetupPackage[], cols: number, rows: number, onOutput: Channel<RemoteShellOutput>) =>
    commands.remoteHostSetupOpenInstall(alias, packages, cols, rows, onOutput),
  terminalWrite: (sessionId: string, data: string) => commands.remoteTerminalWrite(sessionId, data),
  terminalAck: (sessionId: string, seq: number) => commands.remoteTerminalAck(sessionId, seq),
  terminalResize: (sessionId: string, cols: number, rows: number) => commands.remoteTerminalResize(sessionId, cols, rows),
  terminalClose: (sessionId: string) => commands.remoteTerminalClose(sessionId),
};
