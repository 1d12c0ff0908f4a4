// The update commands (`get_update_status`, `check_for_updates`, `install_update`), the event
// `update-status-changed`, and the update service's place in the desktop's set-up.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"
#include "desktop/ipc/events.hpp"
#include "desktop/updates/update_context.hpp"

namespace vesk::desktop::updates {

void register_update_commands(ipc::CommandTable& table);
void declare_update_events(ipc::EventRegistry& registry);

// The verification key: the build's, or (only in a build without one) VESK_UPDATER_PUBKEY.
std::string updater_public_key(const std::string& build_key);

// Creates the service (unsupported, with one log line saying why, unless this copy can replace
// itself), registers it and its context, and starts the automatic checks. `enabled` reads the
// setting `updates.checkAutomatically`.
void start_updates(ipc::AppHandle& app, std::function<bool()> enabled);

}  // namespace vesk::desktop::updates
