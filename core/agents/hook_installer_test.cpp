#include "core/agents/hook_installer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/agents/hook_ownership.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace stdfs = std::filesystem;

std::string skill_for(const stdfs::path& exe) { return "skill for " + exe.string() + "\n"; }

TEST(HookInstaller, PlacesFollowTheEnvironment) {
  struct Case {
    const char* name;
    HookEnvironment env;
    stdfs::path claude_settings, codex_config, opencode_json, opencode_skills;
  };
  const Case cases[] = {
      {"defaults", {}, "/u/.claude/settings.json", "/u/.codex/config.toml", "/u/.config/opencode/opencode.json",
       "/u/.config/opencode/skills"},
      {"moved", {"/c", "/x", "/o", "/xdg"}, "/c/settings.json", "/x/config.toml", "/o/opencode.json", "/o/skills"},
      {"xdg only", {std::nullopt, std::nullopt, std::nullopt, "/xdg"}, "/u/.claude/settings.json",
       "/u/.codex/config.toml", "/xdg/opencode/opencode.json", "/xdg/opencode/skills"},
      {"present but empty", {"", std::nullopt, std::nullopt, std::nullopt}, "settings.json",
       "/u/.codex/config.toml", "/u/.config/opencode/opencode.json", "/u/.config/opencode/skills"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HookTargets t = hook_config_locations("/u", "/v/hook-ownership.json", stdfs::path("/e/vesk_ide"), skill_for, c.env);
    EXPECT_EQ(t.claude.settings_path, c.claude_settings);
    EXPECT_EQ(t.codex.config_toml(), c.codex_config);
    EXPECT_EQ(t.opencode_config_file, c.opencode_json);
    EXPECT_EQ(t.skill_dirs[2], c.opencode_skills);
    // The Codex skill stays under the user's home wherever CODEX_HOME points.
    EXPECT_EQ(t.skill_dirs[1], "/u/.agents/skills");
    EXPECT_EQ(t.skill_dirs[3], "/u/.omp/agent/skills");
    EXPECT_EQ(t.omp.path, "/u/.omp/agent/extensions/vesk-agent-status.ts");
  }
  ::setenv("CODEX_HOME", "/from/env", 1);
  ::unsetenv("CLAUDE_CONFIG_DIR");
  EXPECT_EQ(HookEnvironment::from_process().codex_home, stdfs::path("/from/env"));
  EXPECT_EQ(HookEnvironment::from_process().claude_config_dir, std::nullopt);
  ::unsetenv("CODEX_HOME");
}

// A temporary home with fake `claude` and `codex` first on PATH.
class HookInstallerHome : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    tool("claude", "echo '2.0.50 (Claude Code)'");
    tool("codex", "echo 'codex-cli 0.129.0'");
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  void tool(const std::string& name, const std::string& body) {
    testing::write_file(bin_ / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((bin_ / name).c_str(), 0755);
  }
  HookTargets targets(const std::optional<stdfs::path>& exe) const {
    return hook_config_locations(home_ / "user", home_ / "vesk" / "hook-ownership.json", exe, skill_for,
                                 HookEnvironment{});
  }
  stdfs::path user(const stdfs::path& rel) const { return home_ / "user" / rel; }

  testing::TempDir home_;
  stdfs::path bin_ = home_ / "bin";
  std::string old_path_;
};

TEST_F(HookInstallerHome, InstallStatusMoveRefreshRemove) {
  const stdfs::path first = home_ / "app one" / "vesk_ide";
  const stdfs::path second = home_ / "app two" / "vesk_ide";
  const HookTargets old_build = targets(first);
  for (HarnessId h : kAllHarnesses) {
    SCOPED_TRACE(harness_key(h));
    EXPECT_EQ(harness_hook_status(old_build, h).state, HookInstallState::NotInstalled);
    const HookInstallStatus installed = install_harness_hooks(old_build, h);
    EXPECT_EQ(installed.state, HookInstallState::Installed);
    EXPECT_EQ(installed.detail, std::nullopt);
    EXPECT_EQ(harness_hook_status(old_build, h), installed);
  }
  EXPECT_EQ(harness_hook_status(old_build, HarnessId::Claude).events.size(), 6u);  // 2.0.50
  EXPECT_EQ(testing::read_file(user(".claude/skills/vesk/SKILL.md")), skill_for(first));
  EXPECT_EQ(testing::read_file(user(".agents/skills/vesk/SKILL.md")), skill_for(first));
  EXPECT_TRUE(stdfs::exists(user(".codex/rules/vesk-cli.rules")));
  EXPECT_NE(testing::read_file(user(".config/opencode/opencode.json")).find(first.string() + " --cli *"),
            std::string::npos);

  // The program moved: nothing of the new build is installed, but the refresh brings the skill and
  // permission of harnesses still installed (none here) along.
  const HookTargets new_build = targets(second);
  EXPECT_EQ(harness_hook_status(new_build, HarnessId::Claude).state, HookInstallState::NotInstalled);
  EXPECT_EQ(harness_hook_status(new_build, HarnessId::Codex).state, HookInstallState::NotInstalled);
  EXPECT_EQ(harness_hook_status(new_build, HarnessId::Opencode).state, HookInstallState::Partial);
  EXPECT_EQ(harness_hook_status(new_build, HarnessId::Omp).state, HookInstallState::Partial);
  std::ostringstream err;
  refresh_installed_harnesses(new_build, err);
  EXPECT_EQ(testing::read_file(user(".claude/skills/vesk/SKILL.md")), skill_for(first));

  for (HarnessId h : kAllHarnesses) EXPECT_EQ(install_harness_hooks(new_build, h).state, HookInstallState::Installed);
  for (const char* file : {".claude/settings.json", ".codex/hooks.json", ".codex/config.toml",
                           ".codex/rules/vesk-cli.rules", ".config/opencode/opencode.json",
                           ".config/opencode/plugins/vesk-agent-status.js", ".omp/agent/extensions/vesk-agent-status.ts"}) {
    EXPECT_EQ(testing::read_file(user(file)).find("app one"), std::string::npos) << file;
  }
  const OwnershipRecord record = read_hook_ownership(home_ / "vesk" / "hook-ownership.json");
  EXPECT_EQ(record.size(), 2u);
  EXPECT_EQ(record.at(user(".codex/hooks.json").string()).commands,
            std::vector<std::string>{"'" + second.string() + "' --agent-hook codex"});

  // At start, installed harnesses get their skill written again.
  stdfs::remove_all(user(".omp/agent/skills"));
  refresh_installed_harnesses(new_build, err);
  EXPECT_EQ(testing::read_file(user(".omp/agent/skills/vesk/SKILL.md")), skill_for(second));
  EXPECT_EQ(err.str(), "");

  for (HarnessId h : kAllHarnesses) {
    SCOPED_TRACE(harness_key(h));
    const HookInstallStatus removed = remove_harness_hooks(new_build, h);
    EXPECT_EQ(removed.state, HookInstallState::NotInstalled);
    // Codex lists what is missing even when nothing is left.
    if (h != HarnessId::Codex) {
      EXPECT_EQ(removed.detail, std::nullopt);
    }
  }
  EXPECT_FALSE(stdfs::exists(user(".claude/skills/vesk")));
  EXPECT_FALSE(stdfs::exists(user(".codex/rules/vesk-cli.rules")));
  EXPECT_EQ(testing::read_file(user(".config/opencode/opencode.json")),
            "{\n  \"$schema\": \"https://opencode.ai/config.json\"\n}\n");
  EXPECT_EQ(testing::read_file(home_ / "vesk" / "hook-ownership.json"), "{}\n");
}

// The agents' folders may be open to others: a file the installer edits keeps its mode, and
// every file it creates is 0600 and every folder 0700, whatever the umask.
TEST_F(HookInstallerHome, CreatesPrivateFilesAndKeepsTheModesOfEditedOnes) {
  const mode_t old_mask = ::umask(022);
  stdfs::create_directories(user(".claude"));
  ::chmod(user("").c_str(), 0755);
  ::chmod(user(".claude").c_str(), 0755);
  testing::write_file(user(".claude/settings.json"), "{}\n");
  ::chmod(user(".claude/settings.json").c_str(), 0644);
  const HookTargets t = targets(home_ / "app" / "vesk_ide");
  for (HarnessId h : kAllHarnesses) EXPECT_EQ(install_harness_hooks(t, h).state, HookInstallState::Installed);
  // Twice: a second install edits what the first created.
  for (HarnessId h : kAllHarnesses) EXPECT_EQ(install_harness_hooks(t, h).state, HookInstallState::Installed);
  ::umask(old_mask);

  const auto mode = [](const stdfs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(user("")), 0755u);
  EXPECT_EQ(mode(user(".claude")), 0755u);
  EXPECT_EQ(mode(user(".claude/settings.json")), 0644u);
  size_t created = 0;
  for (const auto& entry : stdfs::recursive_directory_iterator(user(""))) {
    if (entry.path() == user(".claude") || entry.path() == user(".claude/settings.json")) continue;
    EXPECT_EQ(mode(entry.path()), entry.is_directory() ? 0700u : 0600u) << entry.path();
    ++created;
  }
  EXPECT_GT(created, 15u);
}

TEST_F(HookInstallerHome, SideStepsOnlyChangeTheDetail) {
  const HookTargets t = targets(home_ / "app" / "vesk_ide");
  // A file where the skills folder should be, and an opencode.json that is not JSON.
  testing::write_file(user(".config/opencode/skills"), "");
  testing::write_file(user(".config/opencode/opencode.json"), "{");
  const HookInstallStatus opencode = install_harness_hooks(t, HarnessId::Opencode);
  EXPECT_EQ(opencode.state, HookInstallState::Installed);
  EXPECT_EQ(opencode.detail, "The CLI permission was not added: " + user(".config/opencode/opencode.json").string() +
                                 " is not a config file Vesk can read, so it was left unchanged");
  testing::write_file(user(".omp/agent/skills"), "");
  const HookInstallStatus omp = install_harness_hooks(t, HarnessId::Omp);
  EXPECT_EQ(omp.state, HookInstallState::Installed);
  EXPECT_EQ(omp.detail, "The vesk skill was not added: Not a directory");
  std::ostringstream err;
  refresh_installed_harnesses(t, err);
  EXPECT_EQ(err.str(), "vesk: could not write the vesk skill for opencode: Not a directory\n"
                       "vesk: could not write the CLI permission for opencode: " +
                           user(".config/opencode/opencode.json").string() +
                           " is not a config file Vesk can read, so it was left unchanged\n"
                       "vesk: could not write the vesk skill for omp: Not a directory\n");

  // Without an executable: status says so, install refuses, removal still works.
  const HookTargets lost = targets(std::nullopt);
  install_harness_hooks(t, HarnessId::Claude);
  EXPECT_EQ(harness_hook_status(lost, HarnessId::Claude).detail,
            "could not find the Vesk executable to write the hook command");
  EXPECT_THROW(install_harness_hooks(lost, HarnessId::Claude), HookInstallError);
  EXPECT_EQ(remove_harness_hooks(lost, HarnessId::Claude).state, HookInstallState::Error);
  EXPECT_EQ(testing::read_file(user(".claude/settings.json")), "{}\n");
}

TEST_F(HookInstallerHome, AToolThatHangsStillGivesAStatus) {
  tool("claude", "exec sleep 1000");
  const HookInstallStatus status = harness_hook_status(targets(home_ / "vesk_ide"), HarnessId::Claude);
  EXPECT_EQ(status.state, HookInstallState::NotInstalled);
  EXPECT_EQ(status.detail,
            "Could not read the Claude version, so only the events every release accepts are used.");
}

}  // namespace
}  // namespace vesk::core::agents
