// Start of the desktop program: the command table of every command whose body exists, the set-up
// step that opens the log and the app-wide services and registers them as state, and the desktop
// start itself.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"

namespace vesk::desktop::app {

// A failure that stops the set-up step, and with it the program.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program's own file for relaunches: the AppImage file when this process runs from inside
// that AppImage's mount (APPIMAGE names an existing file and the reported path lies under APPDIR),
// otherwise the reported path unchanged.
std::optional<std::filesystem::path> current_executable(
    const std::optional<std::filesystem::path>& reported);

// Every command whose body is real.
ipc::CommandTable build_command_table();

// Records the payload type of every event whose sender exists.
void declare_events(ipc::EventRegistry& registry);

// The set-up step: mounts the events, starts the file log, opens the settings and the app
// database, and registers every app-wide state object. Throws SetupError when the program cannot
// go on; a log that cannot start is reported on standard error and the program goes on without it.
void setup(ipc::AppHandle& app);

// Runs the desktop program; returns the process exit code.
int start_desktop(std::vector<std::string> args);

}  // namespace vesk::desktop::app
