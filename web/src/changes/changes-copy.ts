// Texts of the changes panel, the commit form, the commit history and branch sync.
// Kept apart from lib/ui-copy (which gathers these objects) so that neither module waits on the other.
function counted(count: number, singular: string, plural: string): string {
  return count === 1 ? singular : plural;
}

export const changesCopy = {
  sections: {
    conflicts: "Merge conflicts",
    staged: "Staged changes",
    changes: "Changes",
    untracked: "Untracked files",
  },
  kindWords: {
    added: "added",
    modified: "modified",
    deleted: "deleted",
    renamed: "renamed",
    copied: "copied",
    typeChanged: "type changed",
    untracked: "untracked",
    conflicted: "conflict",
  },
  noWorktree: "Select a worktree to see its changes.",
  show: "Show",
  showChanges: "Changes",
  showCommits: "Commits",
  summary: (files: number, added: number, removed: number) =>
    `${counted(files, "1 file", `${files} files`)} · +${added} −${removed}`,
  readFailed: "Could not read the changes",
  retry: "Retry",
  reading: "Reading changes…",
  empty: "No changes in this worktree.",
  discardAll: (title: string) => `Discard all ${title.toLowerCase()}`,
  stageAll: (title: string) => `Stage all ${title.toLowerCase()}`,
  row: {
    label: (name: string, word: string) => `${name}, ${word}`,
    renamedFrom: (path: string, originalPath: string) => `${path} (renamed from ${originalPath})`,
    discard: (name: string) => `Discard ${name}`,
    stage: (name: string) => `Stage ${name}`,
    unstage: (name: string) => `Unstage ${name}`,
    /** The row's keys, told in its tooltip after the path. */
    keys: (staged: boolean, discardable: boolean) =>
      `S to ${staged ? "unstage" : "stage"}${discardable ? ", Delete to discard" : ""}, Enter to open`,
    lines: (added: number, removed: number) =>
      `${counted(added, "1 line", `${added} lines`)} added, ${counted(removed, "1 line", `${removed} lines`)} removed`,
  },
  failures: {
    stage: "Could not stage the changes",
    unstage: "Could not unstage the file",
    discard: "Could not discard the changes",
  },
  discardDialog: {
    title: (count: number) => counted(count, "Discard this change?", `Discard ${count} changes?`),
    body: "Changed files go back to their last staged or committed version, and untracked files are deleted. This cannot be undone.",
    cancel: "Cancel",
    confirm: "Discard",
  },
  form: {
    summaryLabel: "Commit summary",
    summaryPlaceholder: "Summary",
    generate: "Generate message with AI",
    descriptionLabel: "Commit description",
    descriptionPlaceholder: "Description",
    amend: "Amend last commit",
    generating: "Generating a message…",
    stageToCommit: "Stage a file to commit.",
    stageBeforeDrafting: "Stage the files you want to commit, then generate the message.",
    drafted: (agent: string) => `Drafted with ${agent}. Review it before committing.`,
    draftFailed: (message: string) => `Could not generate a message: ${message}`,
    pushedWarning: (remote: string) =>
      `That commit is already on ${remote}. Amending rewrites it, and the branch will need a force push.`,
    commit: "Commit",
    committing: "Committing…",
    amendButton: "Amend",
    amendAnyway: "Amend anyway",
    fixWithAi: "Fix with AI",
    fixWithAiHint: "Starts an agent in this worktree with the error and what to do.",
  },
} as const;

export const commitsCopy = {
  reading: "Reading commits…",
  empty: "No commits on this branch yet.",
  listLabel: "Commits on this branch",
  tooltip: (hash: string, subject: string) => `${hash}\n${subject}`,
  byline: (author: string, when: string) => `${author} · ${when}`,
  pushed: "Pushed",
  notPushed: "Not pushed",
  readingFiles: "Reading the files…",
  filesFailed: "Could not read the files of this commit",
  noFiles: "No files in this commit.",
  filesLabel: (shortHash: string) => `Files in commit ${shortHash}`,
  justNow: "just now",
  minutesAgo: (minutes: number) => `${minutes} min ago`,
  hoursAgo: (hours: number) => `${hours} h ago`,
  daysAgo: (days: number) => `${days} d ago`,
  hints: {
    publish: (remote: string) => `This branch is not on ${remote} yet. Push creates it there.`,
    push: (count: number, remote: string) => `${count} ${counted(count, "commit", "commits")} to push to ${remote}`,
    pull: (count: number, remote: string) => `${count} ${counted(count, "commit", "commits")} to pull from ${remote}`,
    sync: (ahead: number, behind: number, remote: string) =>
      `${ahead} to push, ${behind} to pull. Sync puts your commits on top of ${remote}'s.`,
    forcePush: (remote: string) => `${remote} holds old copies of commits you rewrote. A plain push is refused.`,
  },
  forcePushWarning: (count: number, remote: string) =>
    `This replaces ${count} ${counted(count, "commit", "commits")} on ${remote} with your rewritten history. If someone pushed in the meantime, git refuses it.`,
  labels: {
    push: "Push",
    pushing: "Pushing…",
    pull: "Pull",
    pulling: "Pulling…",
    sync: "Sync",
    syncing: "Syncing…",
    forcePush: "Force push",
    forcePushAnyway: "Force push anyway",
  },
  done: {
    push: (remote: string) => `Pushed to ${remote}.`,
    pull: (remote: string) => `Pulled from ${remote}.`,
    sync: (remote: string) => `Synced with ${remote}.`,
    forcePush: (remote: string) => `Replaced the branch on ${remote}.`,
  },
  failed: {
    push: "Could not push",
    pull: "Could not pull",
    sync: "Could not sync",
    forcePush: "Could not force push",
  },
  failure: (failure: string, message: string) => `${failure}: ${message}`,
} as const;

export const fixWithAiCopy = {
  noAgent: "Turn on Claude Code, Codex or OpenCode in Agents settings to fix this with an agent.",
  onIt: (label: string) => `${label} is on it. Follow it in the new tab.`,
  startFailed: "Could not start the agent",
  instruction: (path: string) => `Read ${path} and follow the instructions in it.`,
} as const;
