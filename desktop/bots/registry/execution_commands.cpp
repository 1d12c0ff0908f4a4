#include "desktop/bots/registry/execution_commands.hpp"

#include <exception>
#include <optional>
#include <string>

#include "desktop/bots/registry/execution_policy_host.hpp"
#include "desktop/bots/registry/execution_settings.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/orchestration/task_command.hpp"
#include "desktop/remote/host_registry_state.hpp"
#include "desktop/teams/bot_work.hpp"
#include "desktop/teams/team_store.hpp"

namespace vesk::desktop::bots {
namespace {

using ipc::State;
using ipc::Window;

// The common start of every command, then the body; every failure is the message.
template <class Body>
auto checked(const Window& window, const BotsRoot& bots, std::string_view bot, Body&& body) {
  if (window.label != "main") {
    throw ipc::TextError("Open the bot in Vesk to configure its execution permissions.");
  }
  try {
    existing_bot_folder(bots.path, bot);
    return body();
  } catch (const ipc::TextError&) {
    throw;
  } catch (const std::exception& error) {
    throw ipc::TextError(ipc::error_message(error));
  }
}

// Hosts are "local" and the saved remote hosts; an SSH worktree's host is its saved checkout's.
ExecutionSurroundings surroundings(teams::TeamService& team, remote::RemoteState& remote,
                                   std::string_view bot) {
  ExecutionSurroundings around;
  around.load_work_items = [&team, id = std::string(bot)] {
    return teams::load_bot_work_items(team, id, std::nullopt);
  };
  around.resolve_host = [&remote](std::string_view worktree) {
    return resolve_worktree_host(&remote, worktree);
  };
  around.host_registered = [&remote](std::string_view host) {
    for (const remote::RemoteHost& saved : remote.registry.list_remote_hosts()) {
      if (saved.id == host) return true;
    }
    return false;
  };
  return around;
}

}  // namespace

void register_execution_commands(ipc::CommandTable& table) {
  table.add(
      "bots_execution_settings", {"window", "bots", "team", "remote", "bot"}, "",
      [](Window window, State<BotsRoot> bots, State<teams::TeamService> team,
         State<remote::RemoteState> remote, std::string bot) {
        return checked(window, *bots, bot, [&] {
          return read_execution_settings(bots->path, bot, orchestration::worktree_isolation_error(),
                                         surroundings(*team, *remote, bot));
        });
      });
  table.add("bots_execution_set_mode", {"window", "bots", "bot", "mode"}, "",
            [](Window window, State<BotsRoot> bots, std::string bot, ExecutionMode mode) {
              checked(window, *bots, bot, [&] { write_execution_mode(bots->path, bot, mode); });
            });
  table.add("bots_execution_host_grant",
            {"window", "bots", "team", "remote", "bot", "host_id", "change", "task_id"}, "",
            [](Window window, State<BotsRoot> bots, State<teams::TeamService> team,
               State<remote::RemoteState> remote, std::string bot, std::string host_id,
               HostGrantChange change, std::optional<std::string> task_id) {
              checked(window, *bots, bot, [&] {
                set_execution_host_grant(bots->path, bot, host_id, change, task_id,
                                         surroundings(*team, *remote, bot));
              });
            });
}

}  // namespace vesk::desktop::bots
