// Installing, removing and reporting the program's hooks, plugins, permissions and skills for
// each agent tool, with every place resolved once from the user's home and the environment.
//
// Takes the user home, the ownership record's path, the executable and the skill producer, so
// that both the desktop program and the remote server can use it. Every operation reads the
// files afresh; nothing is cached.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "core/agents/claude_settings_hooks.hpp"
#include "core/agents/codex_hooks.hpp"
#include "core/agents/harness.hpp"
#include "core/agents/hook_install_status.hpp"
#include "core/agents/marked_plugin_file.hpp"
#include "core/agents/opencode_status_plugin.hpp"

namespace vesk::core::agents {

// The variables that move the agent tools' folders; each counts when present, whatever its value.
struct HookEnvironment {
  std::optional<std::filesystem::path> claude_config_dir;    // CLAUDE_CONFIG_DIR
  std::optional<std::filesystem::path> codex_home;           // CODEX_HOME
  std::optional<std::filesystem::path> opencode_config_dir;  // OPENCODE_CONFIG_DIR
  std::optional<std::filesystem::path> xdg_config_home;      // XDG_CONFIG_HOME

  static HookEnvironment from_process();
};

// The skill's Markdown for an executable path (vesk_skill_content in the programs).
using SkillProducer = std::function<std::string(const std::filesystem::path& executable)>;

struct HookTargets {
  std::array<std::filesystem::path, 4> skill_dirs;  // indexed like kAllHarnesses
  std::filesystem::path codex_home;
  std::filesystem::path opencode_config_file;
  std::optional<std::filesystem::path> executable;
  JsonHookFile claude;
  CodexHookTarget codex;
  OpencodeHookTarget opencode;
  MarkedPluginFile omp;
  SkillProducer skill;
};

HookTargets hook_config_locations(const std::filesystem::path& user_home,
                                  const std::filesystem::path& ownership_path,
                                  const std::optional<std::filesystem::path>& executable,
                                  SkillProducer skill,
                                  const HookEnvironment& env = HookEnvironment::from_process());

// Claude and Codex are asked for their version at the start of each of these.
HookInstallStatus harness_hook_status(const HookTargets& targets, HarnessId harness);
// Throw `HookInstallError` when the harness's own files cannot be changed; skill and permission
// failures only replace the status's detail.
HookInstallStatus install_harness_hooks(const HookTargets& targets, HarnessId harness);
HookInstallStatus remove_harness_hooks(const HookTargets& targets, HarnessId harness);

// Renders and writes the skill for the harness; the failure's text, or none.
std::optional<std::string> write_harness_skill(const HookTargets& targets, HarnessId harness);

// For each installed harness, writes the skill and (Codex, OpenCode) the CLI permission for the
// running executable; failures are printed to `err`. Hooks themselves are never rewritten here.
void refresh_installed_harnesses(const HookTargets& targets, std::ostream& err);

}  // namespace vesk::core::agents
