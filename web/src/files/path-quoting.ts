// A worktree path typed into a shell: plain when it holds only safe characters, else single-quoted.

export const UNSAFE_PATH_MESSAGE = "This path cannot be safely typed in the current shell.";

export class UnsafePathError extends Error {
  constructor() {
    super(UNSAFE_PATH_MESSAGE);
    this.name = "UnsafePathError";
  }
}

/** The path as a POSIX shell reads it back unchanged; control characters are refused. */
export function quotePathForShell(path: string): string {
  if (/[\u0000-\u001f\u007f]/.test(path)) throw new UnsafePathError();
  if (/^[A-Za-z0-9_@%+=:,./-]+$/.test(path)) return path;
  return `'${path.replaceAll("'", "'\\''")}'`;
}

/** The command that opens a terminal in a worktree folder. */
export function cdCommand(relativePath: string): string {
  return `cd ${quotePathForShell(`./${relativePath}`)}`;
}
