#include "desktop/terminal/terminal_commands.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/bots/registry/one_task_registry.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/browser/browser_service.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/log/log.hpp"
#include "desktop/terminal/output_channels.hpp"
#include "desktop/terminal/terminal_event_sink.hpp"
#include "desktop/terminal/terminal_input_route.hpp"
#include "desktop/terminal/terminal_manager.hpp"
#include "desktop/terminal/terminal_service.hpp"
#include "pty_daemon/daemon_folder.hpp"
#include "pty_daemon/error.hpp"

namespace vesk::desktop::terminal {
namespace {

using ipc::Channel;
using ipc::State;

// Runs a command body with terminal errors answered as the front end's errors.
template <class Body>
auto terminal_body(Body body) {
  try {
    return body();
  } catch (const TerminalError& e) {
    throw e.to_app_error();
  }
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace

void register_terminal_commands(ipc::CommandTable& table) {
  table.add("create_terminal", {"manager", "worktree_path", "command", "cols", "rows", "member_id"},
            " Starts a terminal in a worktree; with `memberId` it is that team member's.",
            [](State<TerminalManager> manager, std::string worktree_path,
               std::optional<std::string> command, uint16_t cols, uint16_t rows,
               std::optional<std::string> member_id) {
              return terminal_body([&] {
                TerminalOwner owner = owner::JoinTeam{};
                if (member_id) owner = owner::Member{*member_id};
                return manager->open_terminal_with_new_id(worktree_path, command, cols, rows, owner);
              });
            });
  table.add("list_terminals", {"manager"}, "",
            [](State<TerminalManager> manager) { return manager->list_terminals(); });
  table.add("pty_daemon_status", {"manager"}, "",
            [](State<TerminalManager> manager) { return manager->daemon_status(); });
  table.add("pty_daemon_memory", {"manager"},
            " The memory the daemon's sessions hold, in MiB; null when it is off or silent.",
            [](State<TerminalManager> manager) { return manager->daemon_memory_mib(); });
  table.add("hibernate_terminal", {"manager", "id"}, "",
            [](State<TerminalManager> manager, std::string id) {
              terminal_body([&] { manager->hibernate_terminal_session(id); });
            });
  table.add("restore_terminal", {"manager", "config", "bots", "id"},
            " Starts again, under its id, a session that waits to be restored.",
            [](State<TerminalManager> manager, State<config::ConfigStore> config,
               State<bots::BotsRoot> bots, std::string id) {
              const config::AgentsConfig agents = config->current_config().agents;
              std::vector<std::string> one_task;
              try {
                one_task = bots::read_one_task_registry(bots->path);
              } catch (const bots::OneTaskRegistryError& e) {
                throw ipc::AppError(ipc::IpcErrorKind::Internal,
                                    std::string("background task failed: ") + e.what());
              }
              if (std::find(one_task.begin(), one_task.end(), id) != one_task.end()) {
                throw ipc::AppError(ipc::IpcErrorKind::Internal,
                                    "background task failed: This worker had one-task host "
                                    "access. Start a new worker with a fresh grant.");
              }
              return terminal_body([&] {
                return manager->restore_terminal_session(
                    id, agents.launch_mode == config::LaunchMode::Yolo, agents.launch_arguments);
              });
            });
  table.add("prepare_quit", {"manager", "keep_sessions"},
            " Chooses whether quitting keeps the background terminals running.",
            [](State<TerminalManager> manager, bool keep_sessions) {
              manager->prepare_quit(keep_sessions);
            });
  table.add("terminal_attach", {"manager", "channels", "id", "on_output"},
            " Streams the session's output to `onOutput` and answers what it printed so far.",
            [](State<TerminalManager> manager, State<OutputChannelRegistry> channels,
               std::string id, Channel<OutputBytes> on_output) {
              // The channel comes first: a chunk printed meanwhile is in both, and the screen
              // skips it by its number.
              channels->attach(id, on_output.sink());
              try {
                return terminal_body([&] { return manager->terminal_snapshot(id); });
              } catch (...) {
                channels->remove(id);
                throw;
              }
            });
  table.add("write_terminal", {"app", "manager", "id", "data"}, "",
            [](ipc::AppHandle& app, State<TerminalManager> manager, std::string id,
               std::string data) {
              terminal_body([&] {
                auto route = app.states().get<TerminalInputRoute>();
                if (route && route->write) {
                  route->write(id, data);
                } else {
                  manager->write_session_input(id, data);
                }
              });
            });
  table.add("resize_terminal", {"manager", "id", "cols", "rows"}, "",
            [](State<TerminalManager> manager, std::string id, uint16_t cols, uint16_t rows) {
              terminal_body([&] { manager->resize_terminal(id, cols, rows); });
            });
  table.add("mark_agent_seen", {"manager", "id"},
            " The user has seen the session: a finished agent's status becomes idle.",
            [](State<TerminalManager> manager, std::string id) {
              terminal_body([&] { manager->mark_agent_seen(id); });
            });
  table.add("close_terminal", {"manager", "channels", "id"}, "",
            [](State<TerminalManager> manager, State<OutputChannelRegistry> channels,
               std::string id) {
              terminal_body([&] { manager->close_terminal(id); });
              channels->remove(id);
            });
}

void declare_terminal_events(ipc::EventRegistry& registry) {
  registry.record<TerminalCreated>();
  registry.record<TerminalClosed>();
  registry.record<TerminalExit>();
  registry.record<AgentStatusChanged>();
  registry.record<TerminalTitleChanged>();
}

void start_terminals(ipc::AppHandle& app, const std::filesystem::path& home,
                     std::shared_ptr<persistence::AppDatabase> database) {
  auto channels = std::make_shared<OutputChannelRegistry>();
  auto sink = std::make_shared<AppTerminalEventSink>(app, channels);
  if (auto browser = app.states().get<browser::BrowserService>()) sink->set_browser(browser);
  auto store = app.states().get<config::ConfigStore>();
  std::function<bool()> enabled = [store] {
    return store != nullptr && store->current_config().terminal.pty_daemon;
  };
  auto daemon = std::make_shared<pty_daemon::DaemonHost>(pty_daemon::daemon_folder(home),
                                                         running_executable(), std::move(enabled));
  auto shell_source = [store] {
    return shell_program(store ? store->current_config().terminal.shell : std::nullopt);
  };
  auto manager = std::make_shared<TerminalManager>(shell_source, sink, std::move(daemon),
                                                   std::move(database));
  if (auto hub = app.states().get<core::agents::Hub>()) manager->set_hook_hub(std::move(hub));
  if (auto owners = app.states().get<browser::BrowserOwners>()) manager->set_browser_owners(owners);
  // Codex sessions publish their app server's endpoint in a private folder of the home; without
  // it (or without the executable) Codex runs unwrapped and its titles are not followed.
  const std::filesystem::path endpoints = home / "codex-endpoints";
  try {
    pty_daemon::prepare_private_folder(endpoints);
    if (auto executable = running_executable()) {
      manager->codex_titles()->set(agents::CodexTitles{endpoints, *executable});
    }
  } catch (const pty_daemon::DaemonError& e) {
    log::error("vesk_ide_lib::terminal::terminal_manager",
               std::string("Codex titles are off: ") + e.what());
  }
  auto bots = std::make_shared<bots::BotsRoot>(bots::bots_root_of(home));
  app.states().manage(bots);
  app.states().manage(channels);
  app.states().manage(sink);
  app.states().manage(manager);
  app.states().manage(std::shared_ptr<TerminalService>(std::make_shared<AppTerminalService>(app)));
}

bool rejoin_kept_terminals(ipc::AppHandle& app, const std::filesystem::path& home) {
  auto manager = app.states().get<TerminalManager>();
  auto bots = app.states().get<bots::BotsRoot>();
  if (!manager || !bots) return false;
  // The sessions that survived the last run are joined again, except one-task workers'
  // terminals; an unreadable registry skips the rejoin and the program starts all the same.
  bool rejoined = true;
  try {
    const std::vector<std::string> one_task = bots::read_one_task_registry(bots->path);
    manager->rejoin_terminals({one_task.begin(), one_task.end()});
  } catch (const bots::OneTaskRegistryError& e) {
    log::error("vesk_ide_lib", std::string("Terminal restore was skipped: ") + e.what());
    rejoined = false;
  }
  // Endpoints and tokens that wrappers ended by a signal could not remove go, except those of
  // the sessions that run on.
  std::set<std::string> running;
  for (const TerminalInfo& info : manager->list_terminals()) {
    if (info.running) running.insert(info.id);
  }
  agents::remove_stale_codex_files(home / "codex-endpoints", running);
  return rejoined;
}

void keep_terminals_if_start_fails(ipc::AppHandle& app, const std::function<void()>& rest) {
  try {
    rest();
  } catch (...) {
    if (auto manager = app.states().get<TerminalManager>()) manager->prepare_quit(true);
    throw;
  }
}

void close_terminals_at_quit(ipc::AppHandle& app) {
  if (auto manager = app.states().get<TerminalManager>()) manager->close_sessions_at_quit();
  if (auto sink = app.states().get<AppTerminalEventSink>()) sink->detach();
}

}  // namespace vesk::desktop::terminal
