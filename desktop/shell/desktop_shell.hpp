// Start of the desktop shell: one instance per application data folder and home, the loopback server and
// bridge, the set-up step, `<home>/ui.json`, then a window on the page or, without a display or
// with VESK_HEADLESS=1, no window and the address printed. Returns the process's exit code.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop/shell/app_context.hpp"
#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell {

struct ShellOptions {
  AppContext context;                 // from create_app_context(): the embedded front end among it
  std::filesystem::path home;         // ui.json and the home's instance lock go here
  std::filesystem::path data_folder;  // the application data folder (app.db, the instance lock)
  std::vector<std::string> args;      // handed to a running instance
  Invoker invoker;                    // the program's commands
  // Runs once the bridge exists, before ui.json is written; a throw stops the program. `platform`
  // (dialogs, clipboard) lives until `shutdown` has returned.
  std::function<void(Emitter& events, Platform& platform)> setup;
  // Runs when the window closed or a stop signal came, before the bridge goes away.
  std::function<void()> shutdown;
  // A detached browser-page window was destroyed.
  std::function<void(uint32_t page)> on_page_window_destroyed;
};

// VESK_HEADLESS=1, or neither DISPLAY nor WAYLAND_DISPLAY set.
bool windowless_requested();

// The line a windowless start prints, and a second windowless start with the running one's page.
void print_running_address(const std::string& page);

int run_desktop_shell(ShellOptions options);

}  // namespace vesk::desktop::shell
