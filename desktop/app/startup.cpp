#include "desktop/app/startup.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/fs/private_folder.hpp"
#include "core/http/http_client.hpp"
#include "core/secrets/sealer.hpp"
#include "desktop/agents/hook_commands.hpp"
#include "desktop/agents/hub_commands.hpp"
#include "desktop/app/bot_chat_startup.hpp"
#include "desktop/app/commands.hpp"
#include "desktop/app/home.hpp"
#include "desktop/app/leftovers.hpp"
#include "desktop/app/run_modes.hpp"
#include "desktop/app/stack_thread.hpp"
#include "desktop/bots/tools/startup.hpp"
#include "desktop/bots/catalog/startup.hpp"
#include "desktop/bots/catalog/connector_tools.hpp"
#include "desktop/bots/conversations/channel_commands.hpp"
#include "desktop/bots/engines/chatgpt_commands.hpp"
#include "desktop/bots/connections/commands.hpp"
#include "desktop/bots/conversations/decision_commands.hpp"
#include "desktop/bots/mcp/gate_startup.hpp"
#include "desktop/bots/mcp/tools.hpp"
#include "desktop/bots/registry/process_commands.hpp"
#include "desktop/bots/triggers/startup.hpp"
#include "desktop/browser/browser_owners.hpp"
#include "desktop/browser/browser_startup.hpp"
#include "desktop/browser/browser_windows.hpp"
#include "desktop/browser/engine_commands.hpp"
#include "desktop/config/config_commands.hpp"
#include "desktop/ipc/dispatcher.hpp"
#include "desktop/links/system_opener.hpp"
#include "desktop/log/file_log.hpp"
#include "desktop/orchestration/orchestration_startup.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/worktree_watch_state.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/remote/remote_shutdown.hpp"
#include "desktop/remote/remote_ssh_terminals.hpp"
#include "desktop/shell/desktop_shell.hpp"
#include "desktop/shell/dispatch_invoker.hpp"
#include "desktop/shell/gtk_window.hpp"
#include "desktop/shell/native_services.hpp"
#include "desktop/teams/team_startup.hpp"
#include "desktop/terminal/terminal_commands.hpp"
#include "desktop/updates/restart.hpp"
#include "desktop/updates/update_commands.hpp"
#include "desktop/usage/plan_usage_commands.hpp"
#include "desktop/worktrees/registered_repos.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_area.hpp"

namespace vesk::desktop::app {
namespace fs = std::filesystem;
namespace json = vesk::core::json;
namespace {

void print_error(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

fs::path user_home() {
  auto home = user_home_folder();
  if (!home) throw SetupError("could not find the user's home folder");
  return *home;
}

// The running program's file as the kernel reports it; none when it cannot be read.
std::optional<fs::path> running_executable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

// Step 1: the event registry, created before any state object so that every sender finds it.
void mount_events(ipc::AppHandle& app) {
  auto registry = std::make_shared<ipc::EventRegistry>();
  declare_events(*registry);
  app.states().manage(std::move(registry));
}

// The file log; the program runs on without it when it cannot start.
void start_log(const fs::path& home) {
  try {
    log::init_logging(home);
  } catch (const log::LogError& e) {
    print_error(std::string("vesk: could not start the log: ") + e.what() + "\n");
  }
}

constexpr std::string_view kLogTarget = "vesk_ide_lib::app::startup";

// The home and the data folder are created private; one that existed already keeps its mode,
// which may let others see the names of the (private) files in it: said once in the log.
void warn_about_open_folders(const fs::path& home, const fs::path& app_data) {
  for (const fs::path& folder : {home, app_data}) {
    if (core::fs::others_can_enter(folder)) {
      log::warn(kLogTarget, "other users can enter " + folder.string() +
                                "; its files are private to you, but their names can be seen there");
    }
  }
}

// Leftovers of saves that a killed earlier run did not finish; this run holds both folders' locks.
void remove_leftovers(const fs::path& home, const fs::path& app_data) {
  for (const fs::path& path : remove_leftover_temporaries(home, app_data)) {
    log::info(kLogTarget, "removed the leftover temporary file " + path.string());
  }
}

// The settings store and the thread that watches its file for outside edits; the watcher lives as
// long as the state objects and holds the store and the capture it uses.
struct SettingsWatch {
  std::shared_ptr<config::ConfigStore> store;
  std::shared_ptr<performance::PerformanceCapture> capture;
  std::unique_ptr<config::ConfigWatcher> watcher;  // declared last: stops first
};

void start_settings(ipc::AppHandle& app, const fs::path& home, const fs::path& user_home) {
  // The capture is registered before set-up by the desktop start; one is made here otherwise.
  auto capture = app.states().get<performance::PerformanceCapture>();
  if (!capture) {
    capture = std::make_shared<performance::PerformanceCapture>();
    app.states().manage(capture);
  }
  auto store = std::make_shared<config::ConfigStore>(home / "config.json", user_home);
  auto watch = std::make_shared<SettingsWatch>(SettingsWatch{store, capture, nullptr});
  watch->watcher =
      config::start_config_watcher(*store, *capture, [&app](const config::ConfigChanged& change) {
        try {
          ipc::emit(app, change);
        } catch (const std::exception&) {
          // At shutdown the registry may be gone already; the change is then of no interest.
        }
      });
  app.states().manage(std::move(watch));
  app.states().manage(std::move(store));
}

// The workspace service over the workspace connection, and the registered-repository view over
// the application handle.
void start_workspace(ipc::AppHandle& app, std::shared_ptr<persistence::AppDatabase> database) {
  auto store = app.states().get<config::ConfigStore>();
  app.states().manage(std::make_shared<workspace::WorkspaceService>(
      std::move(database), [store] { return store->worktree_directory(); }));
  app.states().manage(std::static_pointer_cast<worktrees::RegisteredRepos>(
      std::make_shared<worktrees::AppRegisteredRepos>(app)));
}

// The app database; a file that cannot be opened even after being set aside stops the program.
std::shared_ptr<persistence::AppDatabase> open_database(const fs::path& app_data) {
  try {
    return persistence::open_app_database(persistence::app_database_path(app_data));
  } catch (const persistence::AppDatabaseError& e) {
    throw SetupError(e.what());
  }
}

// The sealer of the credentials kept at rest; a key file that cannot be trusted stops the program
// rather than leave tokens unsealed or sealed under a key others may read.
void start_sealer(ipc::AppHandle& app, const fs::path& app_data) {
  try {
    core::fs::create_private_folders(app_data);
  } catch (const std::system_error& e) {
    throw SetupError(persistence::AppDatabaseError::prepare_directory(app_data, e.code()).what());
  }
  try {
    app.states().manage(std::make_shared<core::secrets::Sealer>(
        core::secrets::open_sealer(core::secrets::secret_key_path(app_data))));
  } catch (const core::secrets::SecretsError& e) {
    throw SetupError(e.what());
  }
}

}  // namespace

void setup(ipc::AppHandle& app, shell::GtkWindowLayer* windows) {
  mount_events(app);
  const fs::path home = home_dir_from_env(user_home());
  const fs::path app_data = app_data_folder(user_home());
  start_log(home);
  warn_about_open_folders(home, app_data);
  remove_leftovers(home, app_data);
  // The agent tools' hook targets, for the running executable (an unreadable path counts as none).
  agents::start_hook_targets(app, user_home(), home, current_executable(running_executable()));
  start_settings(app, home, user_home());
  start_sealer(app, app_data);
  // The bots' inbound connections, their relay polling and their change event.
  bots::start_bot_connections(app, home);
  // The connector catalog's accounts, read by its command and the bots' connector tools.
  bots::start_catalog(app, home);
  // Teb, which channels ask who answers, over the settings' switch and the saved key.
  bots::start_decision_model(app, home);
  // The ChatGPT account bots on ChatGPT answer with, and its sign-in.
  bots::start_chatgpt_login(app, home);
  // The channels' chat, which asks Teb and the bots' engine when a message comes.
  bots::start_channel_chat(app, home);
  // Self-updates: the service, and the automatic checks while the setting allows them.
  updates::start_updates(app, [store = app.states().get<config::ConfigStore>()] {
    return store->current_config().updates.check_automatically;
  });
  // The browser engine's folder and manifest address; nothing starts until a command asks.
  browser::start_browser_engine(app, home);
  browser::start_browser_service(app, home, windows);

  // Three connections, so that the workspace and remote state, the terminals and agent wakes,
  // and the teams write without sharing one lock; each goes to its services as they are built.
  const auto workspace_database = open_database(app_data);
  start_workspace(app, workspace_database);
  auto remote_state = std::make_shared<remote::RemoteState>(home, workspace_database);
  app.states().get<workspace::WorkspaceService>()->remote_checkouts = remote_state;
  app.states().manage(remote_state);
  app.states().manage(
      std::make_shared<persistence::WorktreeWatchState>(persistence::new_worktree_watch_state()));
  const auto terminal_database = open_database(app_data);
  const auto team_database = open_database(app_data);
  // The team service, and the members of bots deleted meanwhile removed.
  teams::start_teams(app, home, team_database);
  // The hook hub before the terminals: their sessions register with it and get its variables.
  agents::start_hub(app, home);
  // The MCP approval gate answers the hub's gate route.
  bots::start_mcp_gate(app, home);
  terminal::start_terminals(app, home, terminal_database);
  // Terminals of SSH worktrees run in their hosts' daemons, reached through the remote state.
  const auto terminals = app.states().get<terminal::TerminalManager>();
  // Their sessions own their worktree's browser pages while they run, as local ones do.
  remote::PageOwnerHooks page_owners;
  if (auto owners = app.states().get<browser::BrowserOwners>()) {
    page_owners.record = [owners](const std::string& session, const std::string& path) {
      owners->set(session, browser::page_owner::Workspace{path});
    };
    page_owners.drop = [owners](const std::string& session) { owners->remove(session); };
  }
  terminals->set_ssh_terminals(remote::remote_ssh_terminals(remote_state, page_owners));
  // A checkout is not forgotten while its terminals run (held weakly: the manager holds the state).
  std::weak_ptr<terminal::TerminalManager> weak_terminals = terminals;
  remote_state->terminals_use_worktree = [weak_terminals](const std::string& path) {
    const auto manager = weak_terminals.lock();
    return manager && manager->terminals_use_worktree(path);
  };
  // The commands bots start run as background sessions of the terminal manager.
  bots::start_bot_processes(app);
  // The bots' chat, its stale turns settled before any command reaches it.
  start_bot_chat(app, shell::windowless_requested(), current_executable(running_executable()));
  // From here a failed start leaves the sessions that the daemon keeps to the next start.
  terminal::keep_terminals_if_start_fails(app, [&] {
    // Terminals join teams through the membership (set once both exist).
    teams::join_terminals_to_teams(app);
    // The team tools' router into the hub, the agent wake over the terminals with their drafts.
    orchestration::start_orchestration(app, home, team_database);
    bots::connect_bot_tool_executor(app, current_executable(running_executable()));
    // The trigger runtime: its runner claims queued trigger jobs once it holds the lease.
    bots::start_bot_triggers(app);
    connect_bot_chat(app);
    reconcile_bot_project_teams(app);
    // The kept terminals are joined again; then the reports that wait for them are announced
    // and the one-task workers of the last run are reaped.
    const bool rejoined = terminal::rejoin_kept_terminals(app, home);
    orchestration::finish_orchestration_start(app, rejoined);
    usage::start_plan_usage(app, home);
  });
}

namespace {

// The desktop program until its shell has wound down (the application state and its threads end
// when this returns).
int serve_desktop(std::vector<std::string> args) {
  std::optional<shell::AppContext> context;
  try {
    run_on_own_stack("vesk-context", kContextStackBytes, [&context] { context = shell::create_app_context(); });
  } catch (const std::exception& e) {
    print_error(std::string("vesk: ") + e.what() + "\n");
    return kFatalExitCode;
  }
  core::tasks::BlockingPool pool;
  ipc::AppHandle app(pool);
  app.states().manage(std::make_shared<performance::PerformanceCapture>());
  std::optional<ipc::CommandTable> commands;
  try {
    commands.emplace(build_command_table());
  } catch (const std::exception& e) {
    print_error(std::string("vesk: set-up failed: ") + e.what() + "\n");
    return kFatalExitCode;
  }
  const auto home_folder = user_home_folder();
  if (!home_folder) {
    print_error("vesk: set-up failed: could not find the user's home folder\n");
    return kFatalExitCode;
  }
  // The window layer serves the front end through a dispatcher over `app` and the table.
  ipc::Dispatcher dispatcher(app, *commands);
  shell::ShellOptions options;
  options.context = std::move(*context);
  options.home = home_dir_from_env(*home_folder);
  options.data_folder = app_data_folder(*home_folder);
  options.args = std::move(args);
  options.invoker = shell::dispatch_invoker(dispatcher);
  options.setup = [&app](shell::Emitter& events, shell::Platform& platform) {
    // The window layer's save dialog and clipboard, for commands that wait for them.
    app.states().manage(std::make_shared<shell::NativeServices>(platform));
    app.set_broadcast([&events](std::string_view event, const json::Value& payload,
                                const std::optional<std::string>& target) -> std::optional<std::string> {
      events.emit(event, payload, target);
      return std::nullopt;
    });
    setup(app, dynamic_cast<shell::GtkWindowLayer*>(&platform));
  };
  options.on_page_window_destroyed = [&app](uint32_t page) {
    if (auto windows = app.states().get<browser::BrowserWindows>())
      windows->page_window_destroyed(page);
  };
  options.shutdown = [&app] {
    usage::stop_plan_usage(app);
    bots::stop_mcp_probes();
    links::stop_opener_waits();
    // Downloads, checks and other calls that wait on a server end instead of holding the quit.
    core::http::stop_all_calls();
    if (auto native = app.states().get<shell::NativeServices>()) native->close();
    orchestration::stop_orchestration(app);
    bots::stop_bot_triggers(app);
    stop_bot_chat(app);
    bots::join_connector_reads();
    bots::quiet_bot_processes_at_quit(app);
    terminal::close_terminals_at_quit(app);
    // After the terminals' quit step, which leaves remote terminals running on their hosts.
    if (auto remote = app.states().get<remote::RemoteState>()) remote::shut_down_remote(*remote);
    browser::close_browser_at_quit(app);
    app.set_broadcast(nullptr);
  };
  return shell::run_desktop_shell(std::move(options));
}

}  // namespace

int start_desktop(std::vector<std::string> args) {
  const std::vector<std::string> started_with = args;
  const int code = serve_desktop(std::move(args));
  // `restart_to_update`: after the orderly exit, the installed program takes this process over.
  if (auto restart = updates::take_restart_request()) {
    if (auto program = restart->program ? restart->program : current_executable(running_executable())) {
      updates::exec_program(*program);
    }
    // The program could not be had or started: this program starts again as it was started, as a
    // restart does where no installed copy is named. Returns only when that failed too.
    if (const auto self = running_executable()) updates::exec_program(*self, started_with);
    return kFatalExitCode;
  }
  return code;
}

}  // namespace vesk::desktop::app
