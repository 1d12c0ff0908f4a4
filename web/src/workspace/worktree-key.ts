// Which worktrees and projects live on an SSH host, told by the form of their identifiers.

const REMOTE_WORKTREE_PREFIX = "vesk-ssh:";
const SSH_PROJECT_PREFIX = "vesk-ssh-project:";

/** A worktree path on an SSH host. */
export function isRemoteWorktreePath(path: string): boolean {
  return path.startsWith(REMOTE_WORKTREE_PREFIX);
}

/** A project registered on an SSH host. */
export function isSshProjectId(repoId: string): boolean {
  return repoId.startsWith(SSH_PROJECT_PREFIX);
}
