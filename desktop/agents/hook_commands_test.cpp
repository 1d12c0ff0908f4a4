// The hook commands through the dispatcher, in a temporary user home with fake `claude` and
// `codex` programs first on PATH.
#include "desktop/agents/hook_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/agents/hook_command.hpp"
#include "core/agents/hook_installer.hpp"
#include "core/agents/vesk_skill.hpp"
#include "desktop/ipc/testing/command_harness.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::agents {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using ipc::testing::CommandHarness;

// A two-space settings file as Claude Code writes it, with a hook of the user's own.
constexpr std::string_view kUserSettings = R"({
  "model": "opus",
  "hooks": {
    "Stop": [
      {
        "hooks": [
          {
            "type": "command",
            "command": "notify-send done"
          }
        ]
      }
    ]
  }
}
)";

class HookCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    for (const char* name : {"CLAUDE_CONFIG_DIR", "CODEX_HOME", "OPENCODE_CONFIG_DIR", "XDG_CONFIG_HOME"}) {
      ::unsetenv(name);
    }
    tool("claude", "echo '2.0.50 (Claude Code)'");
    tool("codex", "echo 'codex-cli 0.129.0'");
    fs::create_directories(bin_ / "opencode");  // a folder named like the program is not the program
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path_.c_str(), 1); }

  void tool(const std::string& name, const std::string& body) {
    vesk::testing::write_file(bin_ / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((bin_ / name).c_str(), 0755);
  }

  // The hook commands served over targets for `executable`.
  std::unique_ptr<CommandHarness> serve(const std::optional<fs::path>& executable) {
    ipc::CommandTable table;
    register_hook_commands(table);
    auto harness = std::make_unique<CommandHarness>(std::move(table));
    harness->manage(std::make_shared<core::agents::HookTargets>(core::agents::hook_config_locations(
        user_home_, home_ / "vesk" / "hook-ownership.json", executable,
        &core::agents::vesk_skill_content, core::agents::HookEnvironment{})));
    return harness;
  }

  fs::path settings() const { return user_home_ / ".claude" / "settings.json"; }

  vesk::testing::TempDir home_;
  fs::path bin_ = home_ / "bin";
  fs::path user_home_ = home_ / "user";
  fs::path exe_ = home_ / "app dir" / "vesk_ide";
  std::string old_path_;
};

std::string text_of(const json::Value* value) {
  return value != nullptr && value->is_string() ? value->as_string() : json::to_string(*value);
}

TEST_F(HookCommands, CatalogListsEveryHarnessInTableOrder) {
  auto harness = serve(exe_);
  struct Case {
    const char* name;
    std::optional<std::string> path;  // none: PATH unset
    std::vector<bool> found;
  };
  const Case cases[] = {
      {"fake claude and codex", bin_.string(), {true, true, false, false}},
      {"PATH unset", std::nullopt, {false, false, false, false}},
      {"empty entries only", "::", {false, false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path) {
      ::setenv("PATH", c.path->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    const ipc::Reply reply = harness->call("agent_catalog");
    ASSERT_TRUE(reply.ok) << json::to_string(reply.value);
    ASSERT_EQ(reply.value.as_array().size(), 4u);
    const char* keys[] = {"claude", "codex", "opencode", "omp"};
    for (std::size_t i = 0; i < 4; ++i) {
      const json::Value& entry = reply.value.as_array()[i];
      EXPECT_EQ(text_of(entry.get("harness")), keys[i]);
      EXPECT_EQ(entry.get("found")->as_bool(), c.found[i]) << keys[i];
      EXPECT_EQ(text_of(entry.get("hooks")->get("state")), "notInstalled") << keys[i];
    }
  }
}

TEST_F(HookCommands, InstallStatusAndRemoveEachHarness) {
  vesk::testing::write_file(settings(), kUserSettings);
  auto harness = serve(exe_);
  struct Case {
    const char* command;
    const char* harness;
    const char* state;
  };
  const Case cases[] = {
      {"hook_status", "claude", "notInstalled"}, {"install_hooks", "claude", "installed"},
      {"hook_status", "claude", "installed"},    {"install_hooks", "claude", "installed"},
      {"install_hooks", "codex", "installed"},   {"install_hooks", "opencode", "installed"},
      {"install_hooks", "omp", "installed"},     {"remove_hooks", "claude", "notInstalled"},
      {"remove_hooks", "codex", "notInstalled"}, {"remove_hooks", "opencode", "notInstalled"},
      {"remove_hooks", "omp", "notInstalled"},   {"remove_hooks", "omp", "notInstalled"},
  };
  const fs::path claude_skill = user_home_ / ".claude" / "skills" / "vesk" / "SKILL.md";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.harness);
    const ipc::Reply reply = harness->call(c.command, std::string(R"({"harness":")") + c.harness + "\"}");
    ASSERT_TRUE(reply.ok) << json::to_string(reply.value);
    EXPECT_EQ(text_of(reply.value.get("state")), c.state) << json::to_string(reply.value);
    if (std::string_view(c.harness) == "claude" && std::string_view(c.command) == "install_hooks") {
      EXPECT_EQ(text_of(reply.value.get("configPath")), settings().string());
      // The relay command, the path quoted as one shell word, as a JSON string.
      const std::string command = json::to_string(json::Value(core::agents::hook_command(exe_, "--agent-hook", "claude")));
      EXPECT_NE(vesk::testing::read_file(settings()).find(command), std::string::npos);
      EXPECT_TRUE(fs::exists(claude_skill));
    }
  }
  EXPECT_EQ(vesk::testing::read_file(settings()), kUserSettings);
  EXPECT_FALSE(fs::exists(claude_skill));
  const ipc::Reply catalog = harness->call("agent_catalog");
  for (const json::Value& entry : catalog.value.as_array()) {
    EXPECT_EQ(text_of(entry.get("hooks")->get("state")), "notInstalled");
  }
}

TEST_F(HookCommands, WriterFailuresTakeKindAgentHooks) {
  auto without_executable = serve(std::nullopt);
  auto with_executable = serve(exe_);
  const std::string unreadable = "{ \"model\": ";
  struct Case {
    const char* name;
    CommandHarness* harness;
    std::optional<std::string> settings;  // written before the call
    const char* command;
    const char* args;
    bool ok;
    std::string kind;     // of the rejection; empty: not an IpcError
    std::string message;  // of the rejection
  };
  const Case cases[] = {
      {"no executable", without_executable.get(), std::nullopt, "install_hooks", R"({"harness":"claude"})",
       false, "agentHooks", "could not find the Vesk executable to write the hook command"},
      {"removal needs no executable", without_executable.get(), std::nullopt, "remove_hooks",
       R"({"harness":"claude"})", true, "", ""},
      {"settings not JSON", with_executable.get(), unreadable, "install_hooks", R"({"harness":"claude"})",
       false, "agentHooks", settings().string() + " is not a config file Vesk can read, so it was left unchanged"},
      {"status reports it inside", with_executable.get(), unreadable, "hook_status", R"({"harness":"claude"})",
       true, "", ""},
      {"harness spelled otherwise", with_executable.get(), std::nullopt, "install_hooks",
       R"({"harness":"Claude"})", false, "", ""},
      {"harness missing", with_executable.get(), std::nullopt, "remove_hooks", "{}", false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.settings) vesk::testing::write_file(settings(), *c.settings);
    const ipc::Reply reply = c.harness->call(c.command, c.args);
    EXPECT_EQ(reply.ok, c.ok) << json::to_string(reply.value);
    if (!c.kind.empty()) {
      EXPECT_EQ(text_of(reply.value.get("kind")), c.kind);
      EXPECT_EQ(text_of(reply.value.get("message")), c.message);
    } else if (!c.ok) {
      EXPECT_TRUE(reply.value.is_string()) << json::to_string(reply.value);  // the argument error
    }
    if (c.settings) {
      EXPECT_EQ(vesk::testing::read_file(settings()), *c.settings);
    }
  }
}

TEST_F(HookCommands, StartUpRefreshesTheSkillOfInstalledHarnessesOnly) {
  const fs::path claude_skill = user_home_ / ".claude" / "skills" / "vesk" / "SKILL.md";
  const fs::path omp_skill = user_home_ / ".omp" / "agent" / "skills" / "vesk" / "SKILL.md";
  {
    auto harness = serve(exe_);
    ASSERT_TRUE(harness->call("install_hooks", R"({"harness":"claude"})").ok);
  }
  fs::remove(claude_skill);
  {
    ipc::CommandTable table;
    register_hook_commands(table);
    CommandHarness harness(std::move(table));
    start_hook_targets(harness.app(), user_home_, home_ / "vesk", exe_);
    const ipc::Reply reply = harness.call("hook_status", R"({"harness":"claude"})");
    EXPECT_EQ(text_of(reply.value.get("state")), "installed") << json::to_string(reply.value);
  }  // the refresh thread is joined with the state objects
  EXPECT_TRUE(fs::exists(claude_skill));
  EXPECT_FALSE(fs::exists(omp_skill));
}

}  // namespace
}  // namespace vesk::desktop::agents
