// A worktree on an SSH host is named by a path beginning "vesk-ssh:".
export const isRemoteWorktree = (path: string) => path.startsWith("vesk-ssh:");
