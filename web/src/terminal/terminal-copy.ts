// Texts of the terminal area: toasts, the close and restore prompts, tabs and the daemon item.
export const terminalCopy = {
  startFailed: "Could not start the terminal",
  restoreFailed: "Could not restore the terminal",
  closeRemoteFailed: "Could not close the remote terminal",
  hibernateFailed: "Could not hibernate the terminal",
  /** The back end's refusal of a terminal that runs inside Vesk. */
  hibernateNeedsDaemon: "only a terminal in the background process can sleep",
  hibernateNeedsDaemonHint:
    "Only terminals in the background process can hibernate. Turn on “Run terminals in a separate process (experimental)” in Settings › Terminal › Behavior; terminals opened after that can hibernate.",
  hibernateOpenSetting: "Open setting",
  close: {
    title: "Close this terminal?",
    body: "Whatever is running in it will be stopped.",
    keep: "Keep it open",
    confirm: "Close terminal",
  },
  restore: {
    local: {
      notice: "This terminal was open when the app closed.",
      hint: "Restoring starts it again in its worktree. An agent picks up its conversation.",
      button: "Restore",
    },
    remote: {
      notice: "The connection to this SSH terminal was lost.",
      hint: "Reconnect to the same terminal on the host without restarting what was running.",
      button: "Reconnect",
    },
  },
  exited: (code: number | null) => (code === null ? "[process exited]" : `[process exited with code ${code}]`),
  tabs: {
    label: "Terminals",
    newTerminal: "New terminal",
    newTerminalMenu: "New terminal menu",
    closeTab: (name: string) => `Close ${name}`,
    hibernate: (name: string) => `Hibernate ${name}`,
    hibernated: "Hibernated",
    restorable: "Not running",
    exited: (code: number | null) => (code === null ? "Exited" : `Exited (${code})`),
    empty: "No terminals in this worktree yet.",
    status: {
      working: "Working",
      needsYou: "Needs you",
      done: "Done",
      idle: "Idle",
      unknown: "Unknown",
    },
  },
  agentFallback: "Agent",
  daemon: {
    idle: "Terminal process: starts with the first terminal",
    connected: (n: number) => `Terminal process: ${n === 1 ? "1 session" : `${n} sessions`}`,
    degraded: "Terminal process unavailable: terminals run inside Vesk",
    memory: (mb: number) => `Terminals hold about ${mb} MB of memory`,
  },
} as const;
