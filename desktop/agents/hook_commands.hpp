// The front-end commands about the agent tools' hooks (`agent_catalog`, `hook_status`,
// `install_hooks`, `remove_hooks`) and the hook targets they work on, resolved once at start-up.
#pragma once

#include <filesystem>
#include <optional>

#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/command_table.hpp"

namespace vesk::desktop::agents {

// Each command works on its own copy of the registered `core::agents::HookTargets`. A hook file
// that cannot be written rejects install and removal with kind `agentHooks` and the error's text.
void register_hook_commands(ipc::CommandTable& table);

// Resolves the hook targets from the user's home folder, the program's home and its executable,
// registers them, and refreshes the skill and CLI permission of every installed harness on the
// thread "browser-tools-install" (a thread that cannot start is skipped). The thread is joined when
// the state objects go.
void start_hook_targets(ipc::AppHandle& app, const std::filesystem::path& user_home,
                        const std::filesystem::path& home,
                        const std::optional<std::filesystem::path>& executable);

}  // namespace vesk::desktop::agents
