#include "desktop/bots/registry/process_commands.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "desktop/bots/registry/allowed_commands.hpp"
#include "desktop/bots/registry/events.hpp"
#include "desktop/bots/registry/main_window.hpp"
#include "desktop/bots/registry/processes.hpp"
#include "desktop/bots/registry/root.hpp"
#include "desktop/bots/registry/terminal_command_host.hpp"

namespace vesk::desktop::bots {

using ipc::State;
using ipc::Window;

void register_process_commands(ipc::CommandTable& table) {
  table.add(
      "bots_running_commands", {"processes", "id"}, "",
      [](State<BotProcesses> processes, std::string id) { return processes->list_commands(id); });
  table.add("bots_stop_command", {"processes", "id", "session"}, "",
            [](State<BotProcesses> processes, std::string id, std::string session) {
              processes->stop_command(id, session);
            });
  table.add(
      "bots_allow_commands", {"window", "root", "id", "patterns"}, "",
      [](Window window, State<BotsRoot> root, std::string id, std::vector<std::string> patterns) {
        require_main_window(window);
        return add_command_patterns(root->path, id, patterns);
      });
  table.add("bots_disallow_command", {"root", "id", "pattern"}, "",
            [](State<BotsRoot> root, std::string id, std::string pattern) {
              return remove_command_pattern(root->path, id, pattern);
            });
}

void start_bot_processes(ipc::AppHandle& app) {
  const auto terminals = app.states().get<terminal::TerminalManager>();
  const auto root = app.states().get<BotsRoot>();
  if (!terminals || !root) return;
  auto processes = BotProcesses::create(
      root->path, std::make_shared<TerminalCommandHost>(terminals), std::chrono::seconds(1));
  processes->set_change_notifier(
      [&app](const std::string& bot) { emit_bot_commands_changed(app, bot); });
  app.states().manage(std::move(processes));
}

void quiet_bot_processes_at_quit(ipc::AppHandle& app) {
  if (auto processes = app.states().get<BotProcesses>()) processes->quiet_at_quit();
}

}  // namespace vesk::desktop::bots
