// The program's hook groups and tool-transport permission rule in Claude Code's settings.json.
//
// One group per supported event runs the hook relay; the rule lets the agent run the tool
// transport without asking. Everything else in the file stays as it was, in its order, except
// that a removed member's place is taken by its object's last member (as Claude Code itself
// rewrites the file), so a file written in the two-space form reads back byte for byte after an
// install and a removal.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/agents/harness_version.hpp"
#include "core/agents/hook_install_status.hpp"

namespace vesk::core::agents {

struct JsonHookFile {
  std::filesystem::path settings_path;
  std::filesystem::path ownership_path;
  std::optional<std::string> relay_command;
  std::optional<std::string> permission_rule;
};

// The settings file in `claude_config_dir`; the command and rule name `executable` when known.
JsonHookFile claude_hook_file(const std::filesystem::path& claude_config_dir,
                              const std::filesystem::path& ownership_path,
                              const std::optional<std::filesystem::path>& executable);

// The events a Claude Code version accepts, in table order; without a version those of 1.0.64.
std::vector<std::string_view> claude_events_for_version(std::optional<HarnessVersion> version);

HookInstallStatus json_hook_file_status(const JsonHookFile& file, std::optional<HarnessVersion> version);
// Throw `HookInstallError`.
HookInstallStatus install_json_hook_file(const JsonHookFile& file, std::optional<HarnessVersion> version);
HookInstallStatus remove_json_hook_file(const JsonHookFile& file, std::optional<HarnessVersion> version);

}  // namespace vesk::core::agents
