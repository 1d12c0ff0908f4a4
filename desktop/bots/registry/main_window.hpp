// The bot commands that change what a bot may do answer only the main window, so a page opened
// elsewhere (a detached browser window, a preview) cannot widen a bot's rights.
#pragma once

#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::bots {

inline void require_main_window(const ipc::Window& window) {
  if (window.label != "main") {
    throw ipc::AppError::change_refused("Open the bot in Vesk to change what it may do.");
  }
}

}  // namespace vesk::desktop::bots
