#include "desktop/orchestration/app_orchestration_host.hpp"

#include <pthread.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/agents/harness_detection.hpp"
#include "core/agents/hook_installer.hpp"
#include "core/agents/land_worker.hpp"
#include "core/agents/prompt_file.hpp"
#include "core/git/run_git.hpp"
#include "core/json/json.hpp"
#include "core/json/uuid.hpp"
#include "core/turns/turn_records.hpp"
#include "desktop/agents/agent_launch_line.hpp"
#include "desktop/agents/terminal_program.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/one_task_registry.hpp"
#include "desktop/bots/registry/project_teams.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/log/log.hpp"
#include "desktop/orchestration/one_task_workers.hpp"
#include "desktop/orchestration/orchestration_service.hpp"
#include "desktop/orchestration/task_command.hpp"
#include "desktop/orchestration/terminal_text.hpp"
#include "desktop/orchestration/work_origin.hpp"
#include "desktop/persistence/terminal_sessions.hpp"
#include "desktop/remote/remote_workspace_flows.hpp"
#include "desktop/remote/server_calls.hpp"
#include "desktop/terminal/prompt_submit_watcher.hpp"
#include "desktop/terminal/shell_command.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "desktop/worktrees/same_worktree_path.hpp"
#include "desktop/worktrees/turn_targets.hpp"
#include "desktop/worktrees/worktree_created.hpp"
#include "desktop/worktrees/worktree_list.hpp"
#include "desktop/worktrees/worktree_routing.hpp"
#include "desktop/worktrees/worktree_target.hpp"
#include "pty_daemon/desktop_calls.hpp"

namespace vesk::desktop::orchestration {
namespace {

namespace fs = std::filesystem;
using core::agents::HookInstallState;
using worktrees::is_ssh_worktree_path;
using worktrees::kSshWorktreesUnavailable;

constexpr std::string_view kHostLog = "vesk_ide_lib::orchestration::host";
constexpr std::string_view kNoProject = "Vesk does not know the project this agent works in";
constexpr std::string_view kNoAccess =
    "Você ainda não tem acesso a este projeto. Peça à pessoa com bot_request, kind \"project\" e o "
    "projeto em items; explique que precisa ler o contexto e coordenar workers nele.";

// The saved checkout of an SSH worktree with its host's link; OrchestrationError with the
// resolution's text.
worktrees::RemoteWorktree remote_worktree_of(ipc::AppHandle& app, const std::string& worktree) {
  const auto workspace = app.states().get<workspace::WorkspaceService>();
  worktrees::RemoteCheckoutRegistry* registry =
      workspace ? workspace->remote_checkouts.get() : nullptr;
  try {
    worktrees::WorktreeTarget target =
        worktrees::resolve_remote_worktree(registry, worktree, kSshWorktreesUnavailable);
    if (auto* remote = std::get_if<worktrees::RemoteWorktree>(&target)) return std::move(*remote);
  } catch (const worktrees::TargetError& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
  throw OrchestrationError::host(kSshWorktreesUnavailable);
}

// Where a turn's snapshots are taken: an SSH worktree's checkout, else the path itself, without
// the known-worktree check of the worktree commands.
worktrees::WorktreeTarget turn_target_of(ipc::AppHandle& app, const std::string& worktree) {
  if (is_ssh_worktree_path(worktree)) return remote_worktree_of(app, worktree);
  return worktrees::LocalWorktree{worktree};
}

// A request to the SSH worktree's host; OrchestrationError with the failure's text.
core::json::Value call_host(ipc::AppHandle& app, const std::string& worktree,
                            const rpc::Request& request) {
  const worktrees::RemoteWorktree remote = remote_worktree_of(app, worktree);
  try {
    return remote::call_server_value(*remote.server, request);
  } catch (const remote::ServerConnectionError& error) {
    throw OrchestrationError::host(error.message());
  }
}

std::shared_ptr<terminal::TerminalManager> manager_of(ipc::AppHandle& app) {
  auto manager = app.states().get<terminal::TerminalManager>();
  if (!manager) throw OrchestrationError::host("the terminals are not ready");
  return manager;
}

std::optional<terminal::TerminalInfo> info_of(ipc::AppHandle& app, const std::string& id) {
  auto manager = app.states().get<terminal::TerminalManager>();
  if (!manager) return std::nullopt;
  try {
    return manager->terminal_info_by_id(id);
  } catch (const terminal::TerminalError&) {
    return std::nullopt;
  }
}

// The foreground process group of the terminal whose shell is `pid`, from /proc (tpgid).
std::optional<uint32_t> foreground_group(uint32_t pid) {
  std::string text;
  try {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    text.assign(std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    // The shell ended while it was read (ESRCH).
    return std::nullopt;
  }
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // state, ppid, pgrp, session, tty_nr, tpgid
  for (int i = 0; i < 6 && fields >> field; ++i) {
  }
  try {
    const long group = std::stol(field);
    if (group <= 0) return std::nullopt;
    return static_cast<uint32_t>(group);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

AppOrchestrationHost::AppOrchestrationHost(ipc::AppHandle& app, const fs::path& home,
                                           std::shared_ptr<BotAccess> bots,
                                           std::function<void()> announce,
                                           std::function<void(std::function<void()>)> run_later)
    : app_(app),
      home_(home),
      bots_(std::move(bots)),
      announce_(std::move(announce)),
      run_later_(std::move(run_later)) {}

AppOrchestrationHost::~AppOrchestrationHost() {
  end_start_sweep();
}

void AppOrchestrationHost::attach(std::weak_ptr<OrchestrationService> service,
                                  std::shared_ptr<AgentWake> wake) {
  service_ = std::move(service);
  wake_ = std::move(wake);
}

fs::path AppOrchestrationHost::bots_root() const {
  return bots::bots_root_of(home_).path;
}

bool AppOrchestrationHost::agent_in_foreground(const std::string& session_id) {
  auto manager = app_.states().get<terminal::TerminalManager>();
  if (!manager) return false;
  std::shared_ptr<terminal::TerminalSession> session;
  try {
    session = manager->find_session(session_id);
  } catch (const terminal::TerminalError&) {
    return false;
  }
  // A host's terminal runs its processes there, out of this machine's sight, and the agent it was
  // opened with replaces its shell: while that terminal runs, its agent does.
  if (is_ssh_worktree_path(session->worktree_path)) return true;
  std::optional<uint32_t> shell;
  {
    std::lock_guard io(session->io);
    if (session->pty) shell = session->pty->pid();
  }
  if (!shell) return false;
  const auto group = foreground_group(*shell);
  if (!group || *group == *shell) return false;
  const auto leader = agents::read_command_line(*group);
  if (!leader) return false;
  const auto running = core::agents::detect_harness_from_command(*leader);
  if (!running) return false;
  const auto info = info_of(app_, session_id);
  return !info || !info->harness || *info->harness == *running;
}

OrchestrationFlags AppOrchestrationHost::orchestration_enabled() {
  auto store = app_.states().get<config::ConfigStore>();
  if (!store) return {};
  const auto config = store->current_config().orchestration;
  return {config.enabled, config.release_finished_workers};
}

std::string AppOrchestrationHost::create_worker_worktree(const std::string& team_worktree,
                                                         const std::string& name) {
  auto repos = app_.states().get<worktrees::RegisteredRepos>();
  auto workspace = app_.states().get<workspace::WorkspaceService>();
  if (is_ssh_worktree_path(team_worktree)) {
    auto remote_state = app_.states().get<remote::RemoteState>();
    if (!remote_state || !workspace) throw OrchestrationError::host(kSshWorktreesUnavailable);
    remote::AgentWorktree made;
    try {
      made = remote::prepare_agent_worktree(*remote_state, team_worktree, name,
                                            workspace::load_repos(*workspace));
    } catch (const std::exception& error) {
      throw OrchestrationError::host(ipc::error_message(error));  // whole: a host's text
    }
    try {
      worktrees::emit_worktree_created(app_, made.project_id);
    } catch (const std::exception&) {
      // The worktree is made and saved; the screen finds it at its next listing.
    }
    return std::string(worktrees::kSshWorktreeScheme) + made.workspace.id;
  }
  if (!repos || !workspace) throw OrchestrationError::host(kNoProject);
  for (const worktrees::ProjectEntry& project : repos->list_projects()) {
    for (const worktrees::WorktreePathEntry& entry : repos->local_worktree_paths(project.id)) {
      if (!worktrees::same_worktree_path(entry.path, team_worktree)) continue;
      try {
        const worktrees::WorktreeInfo created =
            worktrees::create_project_worktree(*workspace, project.id, name, std::nullopt);
        worktrees::announce_worktree_created(app_, project.id, created.path);
        return created.path;
      } catch (const std::exception& error) {
        throw OrchestrationError::host(ipc::error_message(error));
      }
    }
  }
  throw OrchestrationError::host(kNoProject);
}

std::string AppOrchestrationHost::agent_launch_command(const std::string& worktree,
                                                       HarnessId harness,
                                                       bool skip_permission_prompts,
                                                       std::optional<AgentEffort> effort) {
  auto store = app_.states().get<config::ConfigStore>();
  const config::AppConfig config = store ? store->current_config() : config::AppConfig{};
  const bool skip =
      skip_permission_prompts || config.agents.launch_mode == config::LaunchMode::Yolo;
  // This machine's launch arguments mean nothing to an agent on a host.
  const auto arguments = is_ssh_worktree_path(worktree) ? decltype(config.agents.launch_arguments){}
                                                        : config.agents.launch_arguments;
  return agents::build_agent_launch_line(harness, skip, arguments, effort);
}

void AppOrchestrationHost::check_project_access(const std::string& caller,
                                                const std::string& worktree) {
  // An SSH worktree must name a saved checkout whatever the caller.
  if (is_ssh_worktree_path(worktree)) remote_worktree_of(app_, worktree);
  const auto bot = work_origin_of(caller);
  if (!bot) return;
  // The project the worktree belongs to comes first; a host's checkout whose projects cannot be
  // loaded is answered with the load's own text, whatever the bot was granted.
  auto repos = app_.states().get<worktrees::RegisteredRepos>();
  std::optional<std::string> owner;
  if (repos && is_ssh_worktree_path(worktree)) {
    std::optional<std::string> failed;
    for (const worktrees::ProjectEntry& project : repos->list_projects()) {
      auto listed = repos->project_worktree_paths(project.id);
      if (const auto* entries = std::get_if<std::vector<worktrees::WorktreePathEntry>>(&listed)) {
        if (std::any_of(entries->begin(), entries->end(),
                        [&](const auto& entry) { return entry.path == worktree; })) {
          owner = project.id;
          break;
        }
      } else if (!failed) {
        failed = std::get<std::string>(listed);
      }
    }
    if (!owner && failed) throw OrchestrationError::host(*failed);
  }
  // Project grants are the bots' own: a bot this program does not know has none, and a bot's
  // worktree must belong to a project it was granted.
  if (!repos || !bots_->bot_exists(*bot)) throw OrchestrationError::host(kNoAccess);
  for (const std::string& project : bots_->granted_projects(*bot)) {
    if (owner) {
      if (project == *owner) return;
      continue;
    }
    if (is_ssh_worktree_path(worktree)) continue;
    for (const worktrees::WorktreePathEntry& entry : repos->local_worktree_paths(project)) {
      if (worktrees::same_worktree_path(entry.path, worktree)) return;
    }
  }
  throw OrchestrationError::host(kNoAccess);
}

std::optional<std::string> AppOrchestrationHost::resolve_work_target(
    const std::string& caller, const std::optional<ProjectTarget>& target) {
  const auto bot = work_origin_of(caller);
  if (!bot) {
    if (target) {
      throw OrchestrationError::host(
          "Only bots can select a project target; use an existing Team parent.");
    }
    return std::nullopt;
  }
  bots::BotSettings settings;
  try {
    settings = bots::read_bot_json_in(bots::open_bot_folder(bots_root(), *bot));
  } catch (const bots::BotError& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
  const std::optional<std::string> project =
      target ? std::optional<std::string>(target->project_id) : settings.default_project_id;
  if (!project) return std::nullopt;
  auto repos = app_.states().get<worktrees::RegisteredRepos>();
  const auto projects = repos ? repos->list_projects() : std::vector<worktrees::ProjectEntry>{};
  if (std::none_of(projects.begin(), projects.end(),
                   [&](const worktrees::ProjectEntry& entry) { return entry.id == *project; })) {
    throw OrchestrationError::host(
        "The selected/default project is no longer registered. Choose a project explicitly; work "
        "was not routed elsewhere.");
  }
  if (std::none_of(settings.projects.begin(), settings.projects.end(),
                   [&](const bots::Grant& grant) { return grant.id == *project; })) {
    throw OrchestrationError::host(
        "Project context is not access. Ask for access to this project before delegating.");
  }
  auto listed = repos->project_worktrees(*project);
  if (const auto* failure = std::get_if<std::string>(&listed)) {
    throw OrchestrationError::host(*failure);
  }
  const std::optional<std::string> host = target ? target->host_id : std::nullopt;
  const auto checkout =
      worktrees::find_target_checkout(std::get<std::vector<worktrees::WorktreeInfo>>(listed),
                                      target ? target->worktree : std::nullopt,
                                      host ? std::optional<std::string_view>(*host) : std::nullopt);
  if (!checkout) throw OrchestrationError::host(std::string(worktrees::kCheckoutNotResolved));
  check_project_access(caller, checkout->path);
  auto teams = app_.states().get<teams::TeamService>();
  if (!teams) throw OrchestrationError::host("the team is not ready");
  try {
    bots::ensure_project_team_member(bots_root(), *teams, *bot, checkout->path);
  } catch (const bots::BotError& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
  return checkout->path;
}

HostGrant AppOrchestrationHost::check_host_grant(const std::string& caller,
                                                 const std::optional<std::string>& member_id,
                                                 const std::string& worktree, bool consume) {
  if (!work_origin_of(caller)) return HostGrant::NotNeeded;
  return bots_->check_host_access(caller, member_id, worktree, consume);
}

void AppOrchestrationHost::check_session_host_access(const std::string& caller,
                                                     const std::string& worktree,
                                                     const std::string& session_id, bool new_task,
                                                     bool task_running) {
  {
    std::lock_guard lock(one_task_mutex_);
    if (auto it = one_task_.find(session_id); it != one_task_.end()) {
      if (!new_task && task_running && it->second == caller) return;
      throw OrchestrationError::host("The worker's host access applies only to its original task.");
    }
  }
  std::vector<std::string> recorded;
  try {
    recorded = bots::read_one_task_registry(bots_root());
  } catch (const bots::OneTaskRegistryError& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
  if (std::find(recorded.begin(), recorded.end(), session_id) != recorded.end()) {
    throw OrchestrationError::host("A one-task host approval cannot survive an app restart.");
  }
  check_host_grant(caller, std::nullopt, worktree, false);
}

TaskCommandResult AppOrchestrationHost::run_task_command(const std::string& caller,
                                                         const std::string& worktree,
                                                         const std::vector<std::string>& argv) {
  const auto origin = parse_work_origin(caller);
  if (!origin || origin->channel) {
    throw OrchestrationError::host(
        "Isolated task commands are available only in a bot's direct chat.");
  }
  if (bots_->execution_mode(origin->bot_id) != ExecutionMode::Worktree) {
    throw OrchestrationError::host("Choose Worktree only in the bot's execution settings first.");
  }
  if (is_ssh_worktree_path(worktree)) {
    throw OrchestrationError::host(
        "Isolated commands require a local Linux worktree; no SSH command was started.");
  }
  // The worktree must be one the workspace knows; otherwise its own refusal is the answer.
  try {
    const auto workspace = app_.states().get<workspace::WorkspaceService>();
    if (!workspace) throw ipc::AppError::worktree_not_found(worktree);
    worktrees::find_known_worktree(*workspace, worktree);
  } catch (const ipc::AppError& error) {
    throw OrchestrationError::host(error.message());
  }
  return run_isolated_command(worktree, argv);
}

void AppOrchestrationHost::worker_reported(const std::string& session_id) {
  {
    std::lock_guard lock(one_task_mutex_);
    if (one_task_.erase(session_id) == 0) return;
  }
  run_later_([this, session_id] { reap_one_task_worker(session_id, true); });
}

bool AppOrchestrationHost::agent_hooks_on(const std::string& worktree, HarnessId harness) {
  if (is_ssh_worktree_path(worktree)) {
    // The host installs its hooks for the agent; whatever it reports, they are on once it answers.
    call_host(app_, worktree, rpc::request::EnsureAgent{harness});
    return true;
  }
  auto targets = app_.states().get<core::agents::HookTargets>();
  if (!targets) return false;
  try {
    return core::agents::harness_hook_status(*targets, harness).state ==
           HookInstallState::Installed;
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
}

PromptArgument AppOrchestrationHost::write_worker_prompt(const std::string& worktree,
                                                         const std::string& prompt) {
  if (is_ssh_worktree_path(worktree)) {
    // The prompt file is written on the host, for the host's shell.
    const core::json::Value answer = call_host(app_, worktree, rpc::request::PreparePrompt{prompt});
    const auto read = remote::read_prompt_answer(answer);
    if (!read) throw OrchestrationError::host(remote::kNoPromptPath);
    return prompt_argument(read->shell, read->path, prompt, false);
  }
  fs::path file;
  try {
    file = core::agents::write_prompt_file(prompt);
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
  auto store = app_.states().get<config::ConfigStore>();
  const auto shell =
      terminal::shell_program(store ? store->current_config().terminal.shell : std::nullopt);
  return prompt_argument(shell.program, file.string(), prompt, true);
}

void AppOrchestrationHost::type_into_session(const std::string& session_id,
                                             const std::string& text) {
  if (!wake_) throw OrchestrationError::host("the terminals are not ready");
  try {
    wake_->type_and_submit(session_id, text);
  } catch (const OrchestrationError&) {
    throw;
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
}

std::string AppOrchestrationHost::land_worktree(const std::string& worker_worktree,
                                                const std::string& team_worktree) {
  const bool worker_remote = is_ssh_worktree_path(worker_worktree);
  const bool team_remote = is_ssh_worktree_path(team_worktree);
  if (worker_remote || team_remote) {
    std::optional<worktrees::RemoteWorktree> worker;
    if (worker_remote) worker = remote_worktree_of(app_, worker_worktree);
    std::optional<worktrees::RemoteWorktree> team;
    if (team_remote) team = remote_worktree_of(app_, team_worktree);
    // A landing merges within one repository of one host; it never carries changes across.
    if (!worker || !team || worker->host_id != team->host_id) {
      throw OrchestrationError::host(
          "Land the worker on its own host and repository first. Vesk will not copy changes "
          "between hosts.");
    }
    try {
      return rpc::read_result<rpc::operation::Land>(worktrees::call_worktree_operation(
          *team, rpc::Operation(rpc::operation::Land{worker->checkout})));
    } catch (const std::exception& error) {
      throw OrchestrationError::host(ipc::error_message(error));
    }
  }
  try {
    return core::agents::land_worker(worker_worktree, team_worktree);
  } catch (const core::agents::LandError& error) {
    throw OrchestrationError::host(error.message());
  }
}

std::string AppOrchestrationHost::open_worker_terminal(const std::string& member_id,
                                                       const std::string& worktree,
                                                       const std::string& launch_line) {
  const std::string id = core::json::Uuid::v4().to_string();
  try {
    manager_of(app_)->open_terminal(id, worktree, launch_line, 120, 32,
                                    terminal::owner::Member{member_id, worktree});
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
  return id;
}

std::string AppOrchestrationHost::open_one_task_worker(const std::string& caller,
                                                       const std::string& member_id,
                                                       const std::string& worktree,
                                                       const std::string& launch_line) {
  const std::string id = core::json::Uuid::v4().to_string();
  record_one_task_worker(bots_root(), id, true);
  {
    std::lock_guard lock(one_task_mutex_);
    one_task_[id] = caller;
  }
  try {
    manager_of(app_)->open_terminal(id, worktree, launch_line, 120, 32,
                                    terminal::owner::Member{member_id, worktree});
  } catch (const std::exception& error) {
    worker_reported(id);
    throw OrchestrationError::host(ipc::error_message(error));
  }
  return id;
}

bool AppOrchestrationHost::session_running(const std::string& session_id) {
  const auto info = info_of(app_, session_id);
  if (!info) return false;
  return info->running || (info->restorable && is_ssh_worktree_path(info->worktree_path));
}

std::optional<AgentStatus> AppOrchestrationHost::session_agent_status(
    const std::string& session_id) {
  const auto info = info_of(app_, session_id);
  if (!info) return std::nullopt;
  return info->agent_status;
}

teams::WorkerSessionState AppOrchestrationHost::worker_session_state(const std::string& session_id,
                                                                     const std::string& worktree) {
  using Kind = teams::WorkerSessionState::Kind;
  const auto info = info_of(app_, session_id);
  if (!info || info->worktree_path != worktree) return {Kind::Missing, {}};
  if (info->running) return {Kind::Running, info->agent_status};
  if (info->restorable && is_ssh_worktree_path(info->worktree_path))
    return {Kind::Disconnected, {}};
  return {Kind::NotRunning, {}};
}

std::string AppOrchestrationHost::read_worktree_state(const std::string& worktree) {
  try {
    return core::json::to_string(worktrees::begin_turn_target(turn_target_of(app_, worktree)));
  } catch (const OrchestrationError&) {
    throw;
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
}

std::string AppOrchestrationHost::turn_changes_since(const std::string& worktree,
                                                     const std::string& state,
                                                     const TurnWindow& window) {
  try {
    const auto start = core::json::from_str<core::turns::TurnSnapshot>(state);
    const core::turns::TurnWindow turn{window.start, window.end, window.shared};
    return core::json::to_string(
        worktrees::end_turn_target(turn_target_of(app_, worktree), start, turn));
  } catch (const OrchestrationError&) {
    throw;
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
}

std::string AppOrchestrationHost::read_screen(const std::string& session_id) {
  try {
    return strip_terminal_controls(manager_of(app_)->terminal_snapshot(session_id).data);
  } catch (const OrchestrationError&) {
    throw;
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
}

void AppOrchestrationHost::close_session_quietly(const std::string& session_id) {
  try {
    close_session(session_id);
  } catch (const std::exception& error) {
    log::warn(kHostLog, "could not close worker " + session_id + ": " + ipc::error_message(error));
  }
}

void AppOrchestrationHost::close_session(const std::string& session_id) {
  {
    std::lock_guard lock(one_task_mutex_);
    one_task_.erase(session_id);
  }
  const auto info = info_of(app_, session_id);
  bool closed = true;
  try {
    manager_of(app_)->close_terminal_then_notify(session_id);
  } catch (const terminal::TerminalError& error) {
    // A local terminal that is already gone is closed; a host's may still run there.
    if (info && is_ssh_worktree_path(info->worktree_path))
      throw OrchestrationError::host(ipc::error_message(error));
    closed = false;
  }
  if (wake_) wake_->forget_terminal(session_id);
  // A one-task record goes only with a terminal this close ended; any other stays for the
  // sweeps, which end a session wherever it still lives.
  if (closed) record_one_task_worker(bots_root(), session_id, false);
}

void AppOrchestrationHost::wake_notify_target(const std::string& target) {
  if (parse_work_origin(target)) {
    bots_->wake_conversation(target);
  } else if (wake_) {
    wake_->notify_reports_waiting(target);
  }
}

void AppOrchestrationHost::announce_team_changed() {
  if (announce_) announce_();
}

void AppOrchestrationHost::confirm_opencode_prompt(const std::string& session_id,
                                                   const std::string& expected,
                                                   bool instruction_form) {
  const size_t needed = instruction_form ? 2 : 1;
  run_later_([this, session_id, expected, needed] {
    auto service = service_.lock();
    if (!service) return;
    for (int i = 0; i < 60; ++i) {
      service->clock().sleep_for(std::chrono::milliseconds(500));
      std::string screen;
      try {
        screen = read_screen(session_id);
      } catch (const std::exception&) {
        return;
      }
      if (terminal::prompt_echoes(screen, expected) >= needed) {
        try {
          if (!agent_in_foreground(session_id)) return;
          manager_of(app_)->write_session_input(session_id, "\r");
        } catch (const std::exception&) {
        }
        return;
      }
    }
  });
}

void AppOrchestrationHost::start_prompt_submit_watcher(const std::string& session_id,
                                                       const std::string& prompt, uint8_t count) {
  terminal::start_prompt_submit_watcher(app_.states().get<terminal::TerminalManager>(), session_id,
                                        prompt, count);
}

bool AppOrchestrationHost::session_ready(const std::string& session_id) {
  const auto info = info_of(app_, session_id);
  if (!info || !info->running) return false;
  if (wake_ && wake_->has_input_draft(session_id)) return false;
  return info->agent_status == AgentStatus::Done || info->agent_status == AgentStatus::Idle;
}

void AppOrchestrationHost::paste_into_session(const std::string& session_id,
                                              const std::string& text) {
  if (!wake_) throw OrchestrationError::host("the terminals are not ready");
  try {
    wake_->paste_and_submit(session_id, text);
  } catch (const OrchestrationError&) {
    throw;
  } catch (const std::exception& error) {
    throw OrchestrationError::host(ipc::error_message(error));
  }
}

void AppOrchestrationHost::close_session_everywhere(const std::string& session_id) {
  auto manager = manager_of(app_);
  try {
    manager->close_terminal_then_notify(session_id);
    return;
  } catch (const terminal::TerminalError& error) {
    if (error.kind() != terminal::TerminalError::Kind::NotFound) throw;
  }
  // A session the manager does not run (left from an earlier run): the daemon's and the record.
  const auto store = manager->store();
  if (!store) return;
  const auto record = persistence::read_session_record(*store, session_id);
  if (!record) return;
  if (is_ssh_worktree_path(record->worktree_path)) {
    // The session lives on in its host's daemon: the host ends it, then its record ends.
    std::optional<worktrees::RemoteWorktree> remote;
    try {
      remote = remote_worktree_of(app_, record->worktree_path);
    } catch (const OrchestrationError&) {
      throw OrchestrationError::host("The one-task worker host is unavailable.");
    }
    // A host that cannot be reached is named as such; a failure once connected keeps its text.
    try {
      remote::connect_server(*remote->server, /*force=*/false);
    } catch (const remote::ServerConnectionError&) {
      throw OrchestrationError::host("The one-task worker host is unavailable.");
    }
    try {
      remote::call_server_value(*remote->server, rpc::request::TerminalKill{session_id});
      persistence::end_remote_session_record(*store, session_id);
    } catch (const std::exception& error) {
      throw OrchestrationError::host(ipc::error_message(error));
    }
    manager->notify_terminal_closed(session_id);
    return;
  }
  if (pty_daemon::DaemonHost* daemon = manager->daemon()) {
    const auto held = pty_daemon::list_daemon_sessions(*daemon);
    if (held && std::find(held->begin(), held->end(), session_id) != held->end()) {
      if (auto failure =
              pty_daemon::send_daemon_request(*daemon, pty_daemon::request::Kill{session_id})) {
        throw OrchestrationError::host(*failure);
      }
    }
  }
  persistence::end_session_record(*store, session_id);
  manager->notify_terminal_closed(session_id);
}

void AppOrchestrationHost::reap_one_task_worker(const std::string& session_id, bool update) {
  try {
    close_session_everywhere(session_id);
  } catch (const std::exception& error) {
    log::warn(kHostLog,
              std::string("Could not close one-task host worker: ") + ipc::error_message(error));
    return;
  }
  try {
    record_one_task_worker(bots_root(), session_id, false);
  } catch (const std::exception& error) {
    log::warn(kHostLog, std::string("Could not clear an expired worker record: ") +
                            ipc::error_message(error));
  }
  if (!update) return;
  if (auto service = service_.lock()) {
    try {
      service->handle_session_turn_event(session_id);
    } catch (const std::exception& error) {
      log::warn(kHostLog, std::string("Could not update an expired worker status: ") +
                              ipc::error_message(error));
    }
  }
}

bool AppOrchestrationHost::recorded_in_ssh_worktree(const std::string& session_id) {
  const auto manager = app_.states().get<terminal::TerminalManager>();
  const auto store = manager ? manager->store() : nullptr;
  if (!store) return false;
  try {
    const auto record = persistence::read_session_record(*store, session_id);
    return record && is_ssh_worktree_path(record->worktree_path);
  } catch (const std::exception&) {
    return false;
  }
}

void AppOrchestrationHost::reap_one_task_workers_at_start() {
  std::vector<std::string> recorded;
  try {
    recorded = bots::read_one_task_registry(bots_root());
  } catch (const bots::OneTaskRegistryError& error) {
    log::warn(kHostLog,
              std::string("Could not close one-task host worker: ") + ipc::error_message(error));
    return;
  }
  for (const std::string& id : recorded) {
    // Reaching a host can take its connect time twice over: the start does not wait for it.
    if (recorded_in_ssh_worktree(id)) {
      try {
        std::lock_guard lock(sweep_mutex_);
        sweep_threads_.emplace_back([this, id] {
          ::pthread_setname_np(::pthread_self(), "one-task-reaper");
          const core::git::ChildSetScope children(sweep_children_);
          reap_one_task_worker(id, true);
        });
        continue;
      } catch (const std::system_error& error) {
        log::warn(kHostLog, std::string("Could not start a one-task worker reaper: ") +
                                ipc::error_message(error));
      }
    }
    reap_one_task_worker(id, true);
  }
}

void AppOrchestrationHost::join_start_sweep() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(sweep_mutex_);
    threads.swap(sweep_threads_);
  }
  for (std::thread& thread : threads) thread.join();
}

void AppOrchestrationHost::end_start_sweep() {
  sweep_children_->end_all();
  join_start_sweep();
}

void AppOrchestrationHost::reap_one_task_workers_at_exit() {
  std::vector<std::string> recorded;
  try {
    recorded = bots::read_one_task_registry(bots_root());
  } catch (const bots::OneTaskRegistryError&) {
    return;
  }
  for (const std::string& id : recorded) {
    if (info_of(app_, id)) reap_one_task_worker(id, false);
  }
}

}  // namespace vesk::desktop::orchestration
