// OpenCode's side of the agent status: one plugin script, written both as a server plugin and as
// a terminal-interface plugin, that reports the state of its terminal's conversation through the
// hook relay; and the rule in opencode.json that lets the agent run the tool transport.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/agents/marked_plugin_file.hpp"

namespace vesk::core::agents {

struct OpencodeHookTarget {
  std::filesystem::path plugins_dir;
  MarkedPluginFile server_plugin;
  MarkedPluginFile tui_plugin;
};

// The script for the relay at `executable`.
std::string opencode_status_plugin(const std::filesystem::path& executable);

OpencodeHookTarget opencode_hook_target(const std::filesystem::path& opencode_config_dir,
                                        const std::optional<std::filesystem::path>& executable);

HookInstallStatus opencode_plugin_status(const OpencodeHookTarget& target);
// Throw `HookInstallError`.
HookInstallStatus install_opencode_plugin(const OpencodeHookTarget& target);
HookInstallStatus remove_opencode_plugin(const OpencodeHookTarget& target);

// Adds (with an executable) or removes the "<path> --cli *" rule of permission.bash.
void write_opencode_cli_permission(const std::filesystem::path& opencode_json,
                                   const std::optional<std::filesystem::path>& executable);

}  // namespace vesk::core::agents
