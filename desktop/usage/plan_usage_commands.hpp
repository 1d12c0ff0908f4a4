// The plan-usage command (`get_plan_usage`) and the service's place in the desktop's set-up.
#pragma once

#include <filesystem>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::usage {

void register_plan_usage_commands(ipc::CommandTable& table);

// Registers the plan-usage service with the tool probes, run in `<home>/vesk-usage`.
void start_plan_usage(ipc::AppHandle& app, const std::filesystem::path& home);

// At quit: ends the probes that run, so that no command waits on a tool (nothing when the
// service was never started).
void stop_plan_usage(ipc::AppHandle& app);

}  // namespace vesk::desktop::usage
