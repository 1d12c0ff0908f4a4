// What one Claude CLI turn is started with: the turn's setup, the name of its run folder, the
// settings file it reads, its argument list, and where the CLI is found.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/bots/mcp/gate.hpp"

namespace vesk::desktop::bots {

// One server whose calls pass the approval gate, as the gate and the bridge see it.
struct TurnMcpServer {
  core::json::Value config;
  std::string fingerprint;
  std::optional<std::string> target_label;
};

struct ClaudeTurnSetup {
  // Servers that run in this turn, open and gated, in name order, with their configuration.
  std::vector<std::pair<std::string, core::json::Value>> servers;
  std::vector<std::string> open_servers;
  std::vector<std::filesystem::path> access_folders;
  std::vector<std::string> allowed_commands;
  std::vector<std::pair<std::string, std::string>> hub_environment;
  std::optional<std::filesystem::path> program_path;
  std::optional<std::filesystem::path> gate_program_path;
  std::map<std::string, TurnMcpServer> gated_servers;
  // The gated servers with their rules, as the gate checks the turn's calls.
  TurnServers gate_table;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  bool has_skills = false;
  bool automation = false;
  // The thread key; empty for a one-off prompt.
  std::string run_name;
};

// The run folder's name: every character outside A-Z, a-z, 0-9 and "-" becomes "_"; an empty run
// name gives "turn".
std::string run_folder_name(std::string_view run_name);

// "mcp__(a|b)__.*", with "|Bash" when vesk-actions is one of the gated servers.
std::string gate_matcher(const std::map<std::string, TurnMcpServer>& gated);

// The compact `claude-settings.json` of a turn run in `folder`. Throws std::invalid_argument when
// a path of the memory files to exclude is no valid UTF-8, so a damaged path is never written.
std::string claude_settings_json(const ClaudeTurnSetup& setup, const std::filesystem::path& folder,
                                 const std::filesystem::path& home);

// Whether the settings of the setup carry the gate hook.
bool carries_gate_hook(const ClaudeTurnSetup& setup);

struct ClaudeRunFiles {
  std::filesystem::path system_prompt;
  std::filesystem::path settings;
  std::filesystem::path mcp_config;
};

// The CLI's arguments for a turn; an image turn reads its message from standard input.
std::vector<std::string> claude_cli_arguments(std::string_view message, bool image,
                                              const ClaudeRunFiles& files,
                                              const std::optional<std::string>& model,
                                              const ClaudeTurnSetup& setup);

// The first absolute PATH entry holding an executable regular file `claude` (links followed).
std::optional<std::filesystem::path> find_claude_cli();
std::optional<std::filesystem::path> find_claude_cli_on(std::string_view path_variable);

}  // namespace vesk::desktop::bots
