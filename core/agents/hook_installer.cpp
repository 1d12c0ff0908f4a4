#include "core/agents/hook_installer.hpp"

#include <cstdlib>
#include <ostream>
#include <system_error>

#include "core/agents/config_files.hpp"
#include "core/agents/harness_version.hpp"
#include "core/agents/omp_status_extension.hpp"
#include "core/agents/skill_files.hpp"
#include "core/files/files_error.hpp"

namespace vesk::core::agents {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

size_t index_of(HarnessId harness) { return static_cast<size_t>(harness); }

std::optional<HarnessVersion> version_of(HarnessId harness) {
  return detect_harness_version(std::string(harness_program(harness)));
}

// Writes (with the executable) or removes the CLI permission of Codex and OpenCode.
void write_cli_permission(const HookTargets& targets, HarnessId harness,
                          const std::optional<std::filesystem::path>& executable) {
  if (harness == HarnessId::Codex) write_codex_cli_rule(targets.codex_home, executable);
  if (harness == HarnessId::Opencode) write_opencode_cli_permission(targets.opencode_config_file, executable);
}

bool has_cli_permission(HarnessId harness) {
  return harness == HarnessId::Codex || harness == HarnessId::Opencode;
}

}  // namespace

HookEnvironment HookEnvironment::from_process() {
  return {env_path("CLAUDE_CONFIG_DIR"), env_path("CODEX_HOME"), env_path("OPENCODE_CONFIG_DIR"),
          env_path("XDG_CONFIG_HOME")};
}

HookTargets hook_config_locations(const std::filesystem::path& user_home,
                                  const std::filesystem::path& ownership_path,
                                  const std::optional<std::filesystem::path>& executable,
                                  SkillProducer skill, const HookEnvironment& env) {
  const std::filesystem::path claude_dir = env.claude_config_dir.value_or(user_home / ".claude");
  const std::filesystem::path codex_home = env.codex_home.value_or(user_home / ".codex");
  std::filesystem::path opencode_dir;
  if (env.opencode_config_dir) {
    opencode_dir = *env.opencode_config_dir;
  } else if (env.xdg_config_home) {
    opencode_dir = *env.xdg_config_home / "opencode";
  } else {
    opencode_dir = user_home / ".config" / "opencode";
  }
  const std::filesystem::path omp_agent_dir = user_home / ".omp" / "agent";
  return HookTargets{
      {claude_dir / "skills", user_home / ".agents" / "skills", opencode_dir / "skills",
       omp_agent_dir / "skills"},
      codex_home,
      opencode_dir / "opencode.json",
      executable,
      claude_hook_file(claude_dir, ownership_path, executable),
      codex_hook_target(codex_home, ownership_path, executable),
      opencode_hook_target(opencode_dir, executable),
      omp_hook_target(omp_agent_dir, executable),
      std::move(skill),
  };
}

HookInstallStatus harness_hook_status(const HookTargets& targets, HarnessId harness) {
  switch (harness) {
    case HarnessId::Claude: return json_hook_file_status(targets.claude, version_of(harness));
    case HarnessId::Codex: return codex_hooks_status(targets.codex, version_of(harness));
    case HarnessId::Opencode: return opencode_plugin_status(targets.opencode);
    case HarnessId::Omp: return marked_file_status(targets.omp);
  }
  return {};
}

std::optional<std::string> write_harness_skill(const HookTargets& targets, HarnessId harness) {
  if (!targets.executable) return "the app's executable could not be found";
  try {
    write_skill_file(targets.skill_dirs[index_of(harness)], targets.skill(*targets.executable));
  } catch (const ConfigWriteError& e) {
    return e.os_error();
  } catch (const std::system_error& e) {
    return files::os_error_text(e.code().value());
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

HookInstallStatus install_harness_hooks(const HookTargets& targets, HarnessId harness) {
  HookInstallStatus status;
  switch (harness) {
    case HarnessId::Claude: status = install_json_hook_file(targets.claude, version_of(harness)); break;
    case HarnessId::Codex: status = codex_hooks_file(targets.codex, version_of(harness)); break;
    case HarnessId::Opencode: status = install_opencode_plugin(targets.opencode); break;
    case HarnessId::Omp: status = install_marked_file(targets.omp); break;
  }
  if (auto failure = write_harness_skill(targets, harness)) {
    status.detail = "The vesk skill was not added: " + *failure;
  }
  if (has_cli_permission(harness)) {
    try {
      write_cli_permission(targets, harness, targets.executable);
    } catch (const HookInstallError& e) {
      status.detail = std::string("The CLI permission was not added: ") + e.what();
    }
  }
  return status;
}

HookInstallStatus remove_harness_hooks(const HookTargets& targets, HarnessId harness) {
  HookInstallStatus status;
  switch (harness) {
    case HarnessId::Claude: status = remove_json_hook_file(targets.claude, version_of(harness)); break;
    case HarnessId::Codex: status = remove_codex_hooks(targets.codex, version_of(harness)); break;
    case HarnessId::Opencode: status = remove_opencode_plugin(targets.opencode); break;
    case HarnessId::Omp: status = remove_marked_file(targets.omp); break;
  }
  try {
    remove_skill_folder(targets.skill_dirs[index_of(harness)]);
  } catch (const std::system_error& e) {
    status.detail = "The vesk skill was not removed: " + files::os_error_text(e.code().value());
  }
  if (has_cli_permission(harness)) {
    try {
      write_cli_permission(targets, harness, std::nullopt);
    } catch (const HookInstallError& e) {
      status.detail = std::string("The CLI permission was not removed: ") + e.what();
    }
  }
  return status;
}

void refresh_installed_harnesses(const HookTargets& targets, std::ostream& err) {
  for (HarnessId harness : kAllHarnesses) {
    if (harness_hook_status(targets, harness).state != HookInstallState::Installed) continue;
    if (auto failure = write_harness_skill(targets, harness)) {
      err << "vesk: could not write the vesk skill for " << harness_key(harness) << ": " << *failure << '\n';
    }
    if (!has_cli_permission(harness)) continue;
    try {
      write_cli_permission(targets, harness, targets.executable);
    } catch (const HookInstallError& e) {
      err << "vesk: could not write the CLI permission for " << harness_key(harness) << ": " << e.what() << '\n';
    }
  }
}

}  // namespace vesk::core::agents
