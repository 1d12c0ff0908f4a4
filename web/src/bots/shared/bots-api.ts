// The bot commands the bots screens call, with the records they answer. Each call resolves with
// the answer or rejects with an Error whose message is the back end's sentence. Commands without
// generated bindings yet are sent by name, with their records declared here.
import { commands } from "../../ipc/bindings";
import { send, toResult, unwrapResult } from "../../bindings/runtime";
import { unwrapRemoteResult } from "../../ipc/remote-result";
import type {
  ApprovalMode,
  BotProfile,
  BotSetup,
  ConversationRef,
  ExecutionMode,
  ExecutionSettings,
  HostGrantChange,
  McpAnswer,
  NewBot,
  RemoteHost as SavedRemoteHost,
  RuleMode,
} from "../../bindings/commands";

export type {
  ApprovalMode,
  BotDetail,
  BotProfile,
  BotSetup,
  BotSkillPreview,
  BotSummary,
  DeleteImpact,
  ExecutionMode,
  ExecutionSettings,
  ExecutionTask,
  Grant,
  HostGrantChange,
  ManagedBotSkill,
  MemoryView,
  NewBot,
} from "../../bindings/commands";

export type ModelCatalogState = "ready" | "unavailable" | "signedOut" | "disabled" | "unsupported";
export type ModelOption = { id: string; name: string; description: string };
export type BotModelCatalog = { models: ModelOption[]; state: ModelCatalogState; detail: string | null };

/** What the bots screens read of a saved remote host. */
export type RemoteHost = Pick<SavedRemoteHost, "id" | "label" | "alias">;

/** One call: the answer, or a rejection with the back end's message. */
export function call<T>(command: string, args: Record<string, unknown>): Promise<T> {
  return unwrapResult(toResult<T>(send<T>(command, args)));
}

export const botsApi = {
  list: () => unwrapResult(commands.botsList()),
  get: (id: string) => unwrapResult(commands.botsGet(id)),
  create: (bot: NewBot) => unwrapResult(commands.botsCreate(bot)),
  updateProfile: (id: string, profile: BotProfile) => unwrapResult(commands.botsUpdateProfile(id, profile)),
  updateInstructions: (id: string, instructions: string) => unwrapResult(commands.botsUpdateInstructions(id, instructions)),
  updateSetup: (id: string, setup: BotSetup) => unwrapResult(commands.botsUpdateSetup(id, setup)),
  approvalMode: (id: string) => unwrapResult(commands.botsApprovalMode(id)),
  setApprovalMode: (id: string, mode: ApprovalMode) => unwrapResult(commands.botsSetApprovalMode(id, mode)),
  memory: (id: string) => unwrapResult(commands.botsMemory(id)),
  saveMemory: (id: string, text: string) => unwrapResult(commands.botsMemorySave(id, text)),
  defaultProject: (id: string) => unwrapResult(commands.botsDefaultProject(id)),
  setDefaultProject: (id: string, projectId: string | null) => unwrapResult(commands.botsSetDefaultProject(id, projectId)),
  grants: (id: string) => unwrapResult(commands.botsGrants(id)),
  revokeAccess: (id: string, repoId: string) => unwrapResult(commands.botsRevokeAccess(id, repoId)),
  deleteImpact: (id: string) => unwrapResult(commands.botsDeleteImpact(id)),
  remove: (id: string) => unwrapResult(commands.botsDelete(id)),
  models: (provider: string) => call<BotModelCatalog>("bots_models", { provider }),

  skillsInventory: (id: string) => unwrapResult(commands.botsSkillsInventory(id)),
  skillPreview: (id: string, path: string) => unwrapResult(commands.botsSkillPreview(id, path)),
  skillInspect: (id: string, name: string) => unwrapResult(commands.botsSkillInspect(id, name)),
  skillInstallReviewed: (id: string, path: string, name: string, digest: string) => unwrapResult(commands.botsSkillInstallReviewed(id, path, name, digest)),
  skillSetEnabled: (id: string, name: string, enabled: boolean) => unwrapResult(commands.botsSkillSetEnabled(id, name, enabled)),
  skillRemove: (id: string, name: string) => unwrapResult(commands.botsSkillRemove(id, name)),

  allowedCommands: (id: string) => unwrapResult(commands.botsAllowedCommands(id)),
  allowCommands: (id: string, patterns: string[]) => unwrapResult(commands.botsAllowCommands(id, patterns)),
  disallowCommand: (id: string, pattern: string) => unwrapResult(commands.botsDisallowCommand(id, pattern)),

  work: (bot: string, origin: string | null) => unwrapResult(commands.botsWork(bot, origin)),
  runningCommands: (id: string) => unwrapResult(commands.botsRunningCommands(id)),
  mcpPending: (bot: string, conversation: ConversationRef) => unwrapResult(commands.botsMcpPending(bot, conversation)),
  mcpAnswer: (answer: McpAnswer) => unwrapResult(commands.botsMcpAnswer(answer)),
  mcpRules: (bot: string) => unwrapResult(commands.botsMcpRules(bot)),
  mcpServers: (id: string) => unwrapResult(commands.botsMcpServers(id)),
  mcpReview: (id: string, config: string) => unwrapResult(commands.botsMcpReview(id, config)),
  mcpAddReviewed: (id: string, config: string, digest: string) => unwrapResult(commands.botsMcpAddReviewed(id, config, digest)),
  mcpRemove: (id: string, name: string) => unwrapResult(commands.botsMcpRemove(id, name)),
  mcpProbe: (id: string, name: string) => unwrapResult(commands.botsMcpProbe(id, name)),
  mcpSetRule: (bot: string, server: string, mode: RuleMode, tools: string[]) => unwrapResult(commands.botsMcpSetRule(bot, server, mode, tools)),
  stopCommand: (id: string, session: string) => unwrapResult(commands.botsStopCommand(id, session)),

  remoteHosts: (): Promise<RemoteHost[]> => unwrapRemoteResult(commands.remoteHosts()),

  executionSettings: (bot: string): Promise<ExecutionSettings> => unwrapRemoteResult(commands.botsExecutionSettings(bot)),
  executionSetMode: (bot: string, mode: ExecutionMode) => unwrapRemoteResult(commands.botsExecutionSetMode(bot, mode)),
  executionHostGrant: (bot: string, hostId: string, change: HostGrantChange, taskId: string | null) =>
    unwrapRemoteResult(commands.botsExecutionHostGrant(bot, hostId, change, taskId)),
};
