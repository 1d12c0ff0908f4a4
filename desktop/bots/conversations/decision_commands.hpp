// The front end's commands of the decision model Teb: its key's status, saving and removing the
// key, and the settings test. The key is never answered; status, save and clear read the bots
// root's `teb.key`, the test goes through the decider made at start.
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::bots {

// Needs the states BotsRoot and TebDecider.
void register_decision_commands(ipc::CommandTable& table);

// Makes the decider over `<home>/bots/teb.key`, the address that `VESK_DECIDER_URL` names (none:
// Teb is unavailable) and the settings store's `bots.decider.enabled`, and registers it as the
// TebDecider and the RoomRouter of channels.
void start_decision_model(ipc::AppHandle& app, const std::filesystem::path& home);

}  // namespace vesk::desktop::bots
