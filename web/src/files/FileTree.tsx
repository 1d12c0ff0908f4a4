// Placeholder until the file tree lands: the page mounts these where the tree and its toolbar go.
export function FileTree(_props: { worktreePath: string }) {
  return null;
}

export function FileToolbar(_props: { worktreePath: string }) {
  return null;
}
