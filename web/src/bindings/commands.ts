// Generated from the back end's type declarations. Do not edit.

export type AppInfo = {
  name: string;
  version: string;
};

/**
 * Error as the frontend sees it: a stable `kind` to branch on and a message to show.
 */
export type IpcError = {
  kind: IpcErrorKind;
  message: string;
};

export type IpcErrorKind = "notAGitRepo" | "bareRepo" | "repoNotFound" | "worktreeNotFound" | "invalidName" | "invalidCommit" | "commitDraft" | "ghNotInstalled" | "ghNotLoggedIn" | "ghNoRemote" | "pullRequest" | "invalidLink" | "pushUnavailable" | "changeRefused" | "invalidRepoName" | "invalidPullRequest" | "pullRequestExists" | "noDifference" | "remoteNameTaken" | "remoteAlreadyExists" | "gitHub" | "alreadyExists" | "worktreeHasChanges" | "cannotRemoveMainWorktree" | "folderNotFound" | "folderCycle" | "folderDepth" | "linkedFolder" | "git" | "storage" | "invalidConfig" | "invalidPath" | "pathNotFound" | "notADirectory" | "notAFile" | "fileTooLarge" | "binaryFile" | "fileChanged" | "fileSystem" | "brokenConfigFile" | "terminalNotFound" | "terminalNotRunning" | "terminal" | "orchestration" | "agentHooks" | "browserEngineMissing" | "browserEngineOutdated" | "browser" | "update" | "invalidBot" | "botBusy" | "turnInterrupted" | "turnNotInterrupted" | "turnNotQueued" | "teamNotFound" | "teamInvalid" | "teamRefused" | "internal";

export type Result<T, E> = { status: "ok"; data: T } | { status: "error"; error: E };

/** Sends one command call; resolves with the answer or rejects with the rejection value. */
export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

let transport: Invoke | null = null;

/** Sets the transport that carries command calls to the back end. */
export function setInvoke(invoke: Invoke): void {
  transport = invoke;
}

function send(command: string, args: Record<string, unknown>): Promise<unknown> {
  if (transport === null) return Promise.reject(new Error("no command transport is set"));
  return transport(command, args);
}

async function result<T, E>(call: Promise<unknown>): Promise<Result<T, E>> {
  try {
    return { status: "ok", data: (await call) as T };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: "error", error: error as E };
  }
}

export const commands = {
  /**
   * The program's name and version.
   */
  appInfo(): Promise<AppInfo> {
    return send("app_info", {}) as Promise<AppInfo>;
  },
  /**
   * Opens an https link in the default browser.
   */
  openLink(url: string): Promise<Result<null, IpcError>> {
    return result(send("open_link", { url }));
  },
};

/** Event names by the camelCase form of their payload type. */
export const events = {
} as const;

/** The payload type of each event. */
export type EventPayloads = {
};
