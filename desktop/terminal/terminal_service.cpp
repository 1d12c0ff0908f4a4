#include "desktop/terminal/terminal_service.hpp"

#include <cstdio>
#include <cstdlib>

#include "desktop/persistence/linked_folder_entries.hpp"
#include "desktop/terminal/plain_terminal_text.hpp"
#include "desktop/terminal/terminal_error.hpp"
#include "desktop/terminal/terminal_manager.hpp"

namespace vesk::desktop::terminal {
namespace {

// The manager is registered at start-up before anything reaches this service: its absence is a
// fault of the program, not of the call.
TerminalManager& manager_of(ipc::AppHandle& app) {
  const auto manager = app.states().get<TerminalManager>();
  if (!manager) {
    std::fputs("vesk: the terminal manager is not registered\n", stderr);
    std::abort();
  }
  return *manager;
}

}  // namespace

OpenedTerminal AppTerminalService::open(const std::filesystem::path& worktree,
                                        const std::optional<std::string>& command) {
  try {
    const TerminalInfo info = manager_of(app_).open_terminal_with_new_id(
        persistence::path_text(worktree), command, 120, 32, owner::Standalone{});
    return {info.id, {}};
  } catch (const TerminalError& error) {
    return {std::nullopt, error.message()};
  }
}

bool AppTerminalService::is_running(const std::string& id) {
  try {
    return manager_of(app_).terminal_info_by_id(id).running;
  } catch (const TerminalError&) {
    return false;
  }
}

std::string AppTerminalService::screen_text(const std::string& id) {
  try {
    return plain_terminal_text(manager_of(app_).terminal_snapshot(id).data);
  } catch (const TerminalError&) {
    return {};
  }
}

void AppTerminalService::close(const std::string& id) {
  try {
    manager_of(app_).close_terminal(id);
  } catch (const TerminalError&) {
    // Not closed: its member stays.
  }
}

}  // namespace vesk::desktop::terminal
