// The browser service of the running program: made at setup (nothing starts), tied to the engine
// commands, and stopped at quit.
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"

namespace vesk::desktop::shell {
class GtkWindowLayer;
}

namespace vesk::desktop::browser {

// Registers the service over the app's event sink (link folders go in the instance socket
// folder), the window layer of its page windows, and the agents' entry with the session owners.
// After the settings store. After start_browser_engine: engine installs and removals stop the host
// first and a start is refused while one runs. With a display's window layer, the pages are seen
// through its views and detached pages get windows of their own.
void start_browser_service(ipc::AppHandle& app, const std::filesystem::path& home,
                           shell::GtkWindowLayer* windows = nullptr);

// Ends a running host; for the shell's exit, after the terminals.
void close_browser_at_quit(ipc::AppHandle& app);

}  // namespace vesk::desktop::browser
