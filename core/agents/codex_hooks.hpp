// The program's hook handlers for Codex: one group per event in hooks.json, hooks switched on in
// config.toml with a trust entry per handler (for Codex versions that check them), and the
// command rule file that lets the agent run the tool transport without asking.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/agents/harness_version.hpp"
#include "core/agents/hook_install_status.hpp"
#include "core/json/value.hpp"

namespace vesk::core::agents {

struct CodexHookTarget {
  std::filesystem::path codex_home;
  std::filesystem::path ownership_path;
  std::optional<std::string> hook_command;

  std::filesystem::path hooks_json() const { return codex_home / "hooks.json"; }
  std::filesystem::path config_toml() const { return codex_home / "config.toml"; }
};

CodexHookTarget codex_hook_target(const std::filesystem::path& codex_home,
                                  const std::filesystem::path& ownership_path,
                                  const std::optional<std::filesystem::path>& executable);

// "sha256:<hex>" over the compact JSON Codex hashes for `handler` under `event_name`.
std::string codex_trusted_hash(std::string_view event_name, const json::Value& handler);

HookInstallStatus codex_hooks_status(const CodexHookTarget& target, std::optional<HarnessVersion> version);
// Throw `HookInstallError`.
HookInstallStatus codex_hooks_file(const CodexHookTarget& target, std::optional<HarnessVersion> version);
HookInstallStatus remove_codex_hooks(const CodexHookTarget& target, std::optional<HarnessVersion> version);

// Writes rules/vesk-cli.rules for `executable`, or deletes it without one.
void write_codex_cli_rule(const std::filesystem::path& codex_home,
                          const std::optional<std::filesystem::path>& executable);

}  // namespace vesk::core::agents
