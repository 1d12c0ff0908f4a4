// The bot commands the bots screens call, with the records they answer. Each call resolves with
// the answer or rejects with an Error whose message is the back end's sentence.
import { commands } from "../ipc/bindings";
import { send, toResult, unwrapResult } from "../bindings/runtime";
import { unwrapRemoteResult } from "../ipc/remote-result";
import type { ExecutionMode, ExecutionSettings, HostGrantChange } from "../bindings/commands";

export type { ExecutionMode, ExecutionSettings, ExecutionTask, HostGrantChange } from "../bindings/commands";

export type BotSummary = {
  id: string;
  name: string;
  color: string;
  provider: string;
  model: string | null;
  team: string | null;
};

export type BotDetail = {
  id: string;
  name: string;
  title: string | null;
  color: string;
  provider: string;
  model: string | null;
  instructions: string;
  folder: string;
  team: string | null;
};

export type NewBot = {
  name: string;
  color: string;
  provider: string;
  model: string | null;
  instructions: string;
  team: string | null;
};

export type BotSetup = { provider: string; model: string | null; team: string | null };
export type BotProfile = { name: string; title: string | null };
export type ApprovalMode = "ask" | "autonomous";

export type MemoryView = {
  text: string;
  lines: number;
  bytes: number;
  loadedLines: number;
  maxLines: number;
  maxBytes: number;
};

export type ImpactMember = { role: string; under: number };
export type DeleteImpact = { members: ImpactMember[]; runningWorkers: number };
export type Grant = { id: string; name: string };

export type ManagedBotSkill = { name: string; description: string; enabled: boolean };
export type BotSkillPreview = { name: string; markdown: string; files: string[]; digest: string };

export type ModelCatalogState = "ready" | "unavailable" | "signedOut" | "disabled" | "unsupported";
export type ModelOption = { id: string; name: string; description: string };
export type BotModelCatalog = { models: ModelOption[]; state: ModelCatalogState; detail: string | null };

export type RemoteHost = { id: string; label: string; alias: string };

/** One call: the answer, or a rejection with the back end's message. */
function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return unwrapResult(toResult<T>(send<T>(command, args)));
}

export const botsApi = {
  list: () => call<BotSummary[]>("bots_list", {}),
  get: (id: string) => call<BotDetail>("bots_get", { id }),
  create: (bot: NewBot) => call<BotSummary>("bots_create", { bot }),
  updateProfile: (id: string, profile: BotProfile) => call<BotDetail>("bots_update_profile", { id, profile }),
  updateInstructions: (id: string, instructions: string) => call<BotDetail>("bots_update_instructions", { id, instructions }),
  updateSetup: (id: string, setup: BotSetup) => call<BotDetail>("bots_update_setup", { id, setup }),
  approvalMode: (id: string) => call<ApprovalMode>("bots_approval_mode", { id }),
  setApprovalMode: (id: string, mode: ApprovalMode) => call<null>("bots_set_approval_mode", { id, mode }),
  memory: (id: string) => call<MemoryView>("bots_memory", { id }),
  saveMemory: (id: string, text: string) => call<MemoryView>("bots_memory_save", { id, text }),
  defaultProject: (id: string) => call<string | null>("bots_default_project", { id }),
  setDefaultProject: (id: string, projectId: string | null) => call<null>("bots_set_default_project", { id, projectId }),
  grants: (id: string) => call<Grant[]>("bots_grants", { id }),
  revokeAccess: (id: string, repoId: string) => call<Grant[]>("bots_revoke_access", { id, repoId }),
  deleteImpact: (id: string) => call<DeleteImpact>("bots_delete_impact", { id }),
  remove: (id: string) => call<null>("bots_delete", { id }),
  models: (provider: string) => call<BotModelCatalog>("bots_models", { provider }),

  skillsInventory: (id: string) => call<ManagedBotSkill[]>("bots_skills_inventory", { id }),
  skillPreview: (id: string, path: string) => call<BotSkillPreview>("bots_skill_preview", { id, path }),
  skillInspect: (id: string, name: string) => call<BotSkillPreview>("bots_skill_inspect", { id, name }),
  skillInstallReviewed: (id: string, path: string, name: string, digest: string) =>
    call<ManagedBotSkill[]>("bots_skill_install_reviewed", { id, path, name, digest }),
  skillSetEnabled: (id: string, name: string, enabled: boolean) => call<ManagedBotSkill[]>("bots_skill_set_enabled", { id, name, enabled }),
  skillRemove: (id: string, name: string) => call<unknown>("bots_skill_remove", { id, name }),

  allowedCommands: (id: string) => call<string[]>("bots_allowed_commands", { id }),
  allowCommands: (id: string, patterns: string[]) => call<string[]>("bots_allow_commands", { id, patterns }),
  disallowCommand: (id: string, pattern: string) => call<string[]>("bots_disallow_command", { id, pattern }),

  remoteHosts: () => call<RemoteHost[]>("remote_hosts", {}),

  executionSettings: (bot: string): Promise<ExecutionSettings> => unwrapRemoteResult(commands.botsExecutionSettings(bot)),
  executionSetMode: (bot: string, mode: ExecutionMode) => unwrapRemoteResult(commands.botsExecutionSetMode(bot, mode)),
  executionHostGrant: (bot: string, hostId: string, change: HostGrantChange, taskId: string | null) =>
    unwrapRemoteResult(commands.botsExecutionHostGrant(bot, hostId, change, taskId)),
};
