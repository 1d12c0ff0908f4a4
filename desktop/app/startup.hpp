// Start of the desktop program: the set-up step that opens the log and the app-wide services and
// registers them as state, and the desktop start itself.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::shell {
class GtkWindowLayer;
}

namespace vesk::desktop::app {

// A failure that stops the set-up step, and with it the program.
class SetupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The set-up step: mounts the events, starts the file log, opens the settings and the app
// database, and registers every app-wide state object. Throws SetupError when the program cannot
// go on; a log that cannot start is reported on standard error and the program goes on without it.
// `windows` is the display's window layer, none when the program runs without a window.
void setup(ipc::AppHandle& app, shell::GtkWindowLayer* windows = nullptr);

// Runs the desktop program; returns the process exit code.
int start_desktop(std::vector<std::string> args);

}  // namespace vesk::desktop::app
