// The settings commands in the command table, and the settings store's errors as command errors.
#pragma once

#include "desktop/config/config_store.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::app {

// The file cannot be read or written: storage; not JSON: brokenConfigFile; refused settings:
// invalidConfig. The message is the store error's own text.
ipc::AppError to_app_error(const config::ConfigStoreError& error);

// get_config, update_config, open_config_file, list_shells
void register_settings_commands(ipc::CommandTable& table);

}  // namespace vesk::desktop::app
