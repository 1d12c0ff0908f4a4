// Which dialog is open. Each field is null (or false for the two flags) while its dialog is closed;
// a dialog closes itself by asking again with null (or false). Several may be open at once.
import { create } from "zustand";

/** The record a dialog acts on (a worktree, a project, a folder…); the dialog's own code narrows it. */
export type DialogTarget = Readonly<Record<string, unknown>>;

export type FileTarget = { worktreePath: string; path: string };
export type DiscardTarget = { worktreePath: string; paths: string[] };

type DialogFields = {
  customCommandFor: DialogTarget | null;
  removeWorktreeTarget: DialogTarget | null;
  removeRepoTarget: DialogTarget | null;
  folderDialog: DialogTarget | null;
  moveTarget: DialogTarget | null;
  deleteFolderTarget: DialogTarget | null;
  /** The number of running terminals the quit dialog tells about. */
  quitSessions: number | null;
  unlinkFolderTarget: DialogTarget | null;
  addProjectOpen: boolean;
  addProjectDestination: DialogTarget | null;
  botWizardOpen: boolean;
  closeTerminalId: string | null;
  closeFileTarget: FileTarget | null;
  createRemoteFor: DialogTarget | null;
  discardTarget: DiscardTarget | null;
  cleanUpTarget: DialogTarget | null;
  worktreePreviewFor: DialogTarget | null;
};

type DialogState = DialogFields & {
  askCustomCommand(target: DialogTarget | null): void;
  askRemoveWorktree(target: DialogTarget | null): void;
  askRemoveRepo(target: DialogTarget | null): void;
  askFolderDialog(request: DialogTarget | null): void;
  askMove(target: DialogTarget | null): void;
  askDeleteFolder(target: DialogTarget | null): void;
  askQuit(sessions: number | null): void;
  askUnlinkFolder(target: DialogTarget | null): void;
  askAddProject(open: boolean, destination?: DialogTarget | null): void;
  askBotWizard(open: boolean): void;
  askCloseTerminal(id: string | null): void;
  askCloseFile(target: FileTarget | null): void;
  askCreateRemote(target: DialogTarget | null): void;
  askDiscard(target: DiscardTarget | null): void;
  askCleanUp(target: DialogTarget | null): void;
  askWorktreePreview(target: DialogTarget | null): void;
};

export const useDialogStore = create<DialogState>((set) => ({
  customCommandFor: null,
  removeWorktreeTarget: null,
  removeRepoTarget: null,
  folderDialog: null,
  moveTarget: null,
  deleteFolderTarget: null,
  quitSessions: null,
  unlinkFolderTarget: null,
  addProjectOpen: false,
  addProjectDestination: null,
  botWizardOpen: false,
  closeTerminalId: null,
  closeFileTarget: null,
  createRemoteFor: null,
  discardTarget: null,
  cleanUpTarget: null,
  worktreePreviewFor: null,
  askCustomCommand: (customCommandFor) => set({ customCommandFor }),
  askRemoveWorktree: (removeWorktreeTarget) => set({ removeWorktreeTarget }),
  askRemoveRepo: (removeRepoTarget) => set({ removeRepoTarget }),
  askFolderDialog: (folderDialog) => set({ folderDialog }),
  askMove: (moveTarget) => set({ moveTarget }),
  askDeleteFolder: (deleteFolderTarget) => set({ deleteFolderTarget }),
  askQuit: (quitSessions) => set({ quitSessions }),
  askUnlinkFolder: (unlinkFolderTarget) => set({ unlinkFolderTarget }),
  askAddProject: (addProjectOpen, destination) => set({ addProjectOpen, addProjectDestination: destination ?? null }),
  askBotWizard: (botWizardOpen) => set({ botWizardOpen }),
  askCloseTerminal: (closeTerminalId) => set({ closeTerminalId }),
  askCloseFile: (closeFileTarget) => set({ closeFileTarget }),
  askCreateRemote: (createRemoteFor) => set({ createRemoteFor }),
  askDiscard: (discardTarget) => set({ discardTarget }),
  askCleanUp: (cleanUpTarget) => set({ cleanUpTarget }),
  askWorktreePreview: (worktreePreviewFor) => set({ worktreePreviewFor }),
}));
