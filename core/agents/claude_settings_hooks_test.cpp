#include "core/agents/claude_settings_hooks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/agents/hook_ownership.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::core::agents {
namespace {

namespace stdfs = std::filesystem;

constexpr HarnessVersion kBase{1, 0, 64};

class ClaudeSettingsHooks : public ::testing::Test {
 protected:
  testing::TempDir home_;
  stdfs::path exe = "/opt/My Apps/ve'sk/vesk_ide";
  JsonHookFile file = claude_hook_file(home_ / ".claude", home_ / "hook-ownership.json", exe);
  stdfs::path settings() const { return home_ / ".claude" / "settings.json"; }
  void write(const std::string& text) { testing::write_file(settings(), text); }
  std::string read() const { return testing::read_file(settings()); }
};

// The program's group for an event, in the two-space form, at an indentation of six blanks.
std::string group(const char* matcher) {
  std::string out = "      {\n";
  if (matcher) out += std::string("        \"matcher\": \"") + matcher + "\",\n";
  out += "        \"hooks\": [\n"
         "          {\n"
         "            \"type\": \"command\",\n"
         "            \"command\": \"'/opt/My Apps/ve'\\\\''sk/vesk_ide' --agent-hook claude\"\n"
         "          }\n"
         "        ]\n"
         "      }";
  return out;
}

TEST_F(ClaudeSettingsHooks, InstallIntoNoFileThenRemove) {
  const HookInstallStatus installed = install_json_hook_file(file, kBase);
  EXPECT_EQ(installed.state, HookInstallState::Installed);
  EXPECT_EQ(installed.detail, std::nullopt);
  EXPECT_EQ(installed.config_path, settings().string());
  EXPECT_EQ(installed.events,
            (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse", "Stop"}));
  EXPECT_EQ(read(), "{\n  \"hooks\": {\n"
                    "    \"SessionStart\": [\n" + group(nullptr) + "\n    ],\n"
                    "    \"UserPromptSubmit\": [\n" + group(nullptr) + "\n    ],\n"
                    "    \"PreToolUse\": [\n" + group("*") + "\n    ],\n"
                    "    \"PostToolUse\": [\n" + group("*") + "\n    ],\n"
                    "    \"Stop\": [\n" + group(nullptr) + "\n    ]\n"
                    "  },\n"
                    "  \"permissions\": {\n"
                    "    \"allow\": [\n"
                    "      \"Bash(/opt/My Apps/ve'sk/vesk_ide --cli *)\"\n"
                    "    ]\n"
                    "  }\n"
                    "}\n");
  EXPECT_EQ(read_hook_ownership(home_ / "hook-ownership.json").at(settings().string()),
            (Owned{{"'/opt/My Apps/ve'\\''sk/vesk_ide' --agent-hook claude"},
                   {"Bash(/opt/My Apps/ve'sk/vesk_ide --cli *)"}}));
  const HookInstallStatus removed = remove_json_hook_file(file, kBase);
  EXPECT_EQ(removed.state, HookInstallState::NotInstalled);
  EXPECT_EQ(read(), "{}\n");
  EXPECT_TRUE(read_hook_ownership(home_ / "hook-ownership.json").empty());
}

TEST_F(ClaudeSettingsHooks, UserSettingsComeBackByteForByte) {
  const std::string user =
      "{\n"
      "  \"model\": \"opus\",\n"
      "  \"hooks\": {\n"
      "    \"PreToolUse\": [\n"
      "      {\n"
      "        \"matcher\": \"Bash\",\n"
      "        \"hooks\": [\n"
      "          {\n"
      "            \"type\": \"command\",\n"
      "            \"command\": \"echo \\\"mine\\\" é\"\n"
      "          }\n"
      "        ]\n"
      "      }\n"
      "    ],\n"
      "    \"Notification\": []\n"
      "  },\n"
      "  \"permissions\": {\n"
      "    \"allow\": [\n"
      "      \"Bash(ls:*)\"\n"
      "    ],\n"
      "    \"deny\": []\n"
      "  },\n"
      "  \"env\": {\n"
      "    \"A\": \"1\"\n"
      "  }\n"
      "}\n";
  write(user);
  EXPECT_EQ(remove_json_hook_file(file, kBase).state, HookInstallState::NotInstalled);
  EXPECT_EQ(read(), user);
  EXPECT_EQ(install_json_hook_file(file, kBase).state, HookInstallState::Installed);
  const std::string installed = read();
  // The user's group stays first; the program's comes after it.
  EXPECT_LT(installed.find("echo"), installed.find("--agent-hook claude"));
  EXPECT_EQ(install_json_hook_file(file, kBase).state, HookInstallState::Installed);
  EXPECT_EQ(read(), installed);
  remove_json_hook_file(file, kBase);
  EXPECT_EQ(read(), user);
}

TEST_F(ClaudeSettingsHooks, ReinstallAfterTheExecutableMoved) {
  install_json_hook_file(file, kBase);
  const JsonHookFile moved = claude_hook_file(home_ / ".claude", home_ / "hook-ownership.json", "/new/vesk_ide");
  EXPECT_EQ(json_hook_file_status(moved, kBase).state, HookInstallState::NotInstalled);
  EXPECT_EQ(install_json_hook_file(moved, kBase).state, HookInstallState::Installed);
  const std::string text = read();
  EXPECT_EQ(text.find("My Apps"), std::string::npos) << text;
  EXPECT_EQ(read_hook_ownership(home_ / "hook-ownership.json").at(settings().string()),
            (Owned{{"'/new/vesk_ide' --agent-hook claude"}, {"Bash(/new/vesk_ide --cli *)"}}));
  // A removal with a broken record still finds the current command.
  testing::write_file(home_ / "hook-ownership.json", "[");
  remove_json_hook_file(moved, kBase);
  EXPECT_EQ(read(), "{}\n");
}

TEST_F(ClaudeSettingsHooks, RemovalMovesTheLastMemberIntoTheFreedPlace) {
  write(R"({"hooks": {"SessionStart": [{"hooks": [{"type": "command", "command": "'/opt/My Apps/ve'\\''sk/vesk_ide' --agent-hook claude"}]}],)"
        R"( "Mine": [{"hooks": [{"type": "command", "bash": "x"}]}]},)"
        R"( "a": 1, "permissions": {"allow": []}, "b": 2})");
  remove_json_hook_file(file, kBase);
  // SessionStart's place goes to "Mine"; the emptied "allow" goes, then "permissions", whose
  // place goes to "b".
  EXPECT_EQ(read(),
            "{\n  \"hooks\": {\n    \"Mine\": [\n      {\n        \"hooks\": [\n          {\n"
            "            \"type\": \"command\",\n            \"bash\": \"x\"\n          }\n"
            "        ]\n      }\n    ]\n  },\n  \"a\": 1,\n  \"b\": 2\n}\n");
}

TEST_F(ClaudeSettingsHooks, HandlersRecognisedByAnyCommandMember) {
  const std::string command = "'/opt/My Apps/ve'\\''sk/vesk_ide' --agent-hook claude";
  const std::string quoted = json::to_string(command);
  write(R"({"hooks": {"Stop": [{"hooks": [{"type": "command", "command": "keep"}, {"bash": )" + quoted +
        R"(}]}, {"powershell": )" + quoted + R"(}]}})");
  remove_json_hook_file(file, kBase);
  EXPECT_EQ(read(), "{\n  \"hooks\": {\n    \"Stop\": [\n      {\n        \"hooks\": [\n          {\n"
                    "            \"type\": \"command\",\n            \"command\": \"keep\"\n          }\n"
                    "        ]\n      }\n    ]\n  }\n}\n");
}

TEST_F(ClaudeSettingsHooks, StatusByVersionAndContent) {
  EXPECT_EQ(json_hook_file_status(file, HarnessVersion{2, 0, 50}).events,
            (std::vector<std::string>{"SessionStart", "UserPromptSubmit", "PreToolUse", "PostToolUse",
                                      "PermissionRequest", "Stop"}));
  install_json_hook_file(file, std::nullopt);
  const HookInstallStatus unknown = json_hook_file_status(file, std::nullopt);
  EXPECT_EQ(unknown.state, HookInstallState::Installed);
  EXPECT_EQ(unknown.detail,
            "Could not read the Claude version, so only the events every release accepts are used.");
  const HookInstallStatus newer = json_hook_file_status(file, HarnessVersion{2, 1, 78});
  EXPECT_EQ(newer.state, HookInstallState::Partial);
  EXPECT_EQ(newer.detail, "Missing hooks for: PostToolUseFailure, PermissionRequest, StopFailure");

  // A program group the user edited no longer counts, but its command is still recognised.
  std::string text = read();
  const auto at = text.find("\"type\": \"command\"");
  text.insert(at, "\"timeout\": 5, ");
  write(text);
  EXPECT_EQ(json_hook_file_status(file, kBase).detail, "Missing hooks for: SessionStart");
  install_json_hook_file(file, kBase);
  EXPECT_EQ(read().find("timeout"), std::string::npos);

  const JsonHookFile no_exe = claude_hook_file(home_ / ".claude", home_ / "hook-ownership.json", std::nullopt);
  EXPECT_EQ(json_hook_file_status(no_exe, kBase).detail,
            "could not find the Vesk executable to write the hook command");
  EXPECT_THROW(install_json_hook_file(no_exe, kBase), HookInstallError);
}

TEST_F(ClaudeSettingsHooks, UnreadableFilesAreLeftAlone) {
  const char* cases[] = {"[1]", "{\"hooks\": []}", "{\"hooks\": {\"Stop\": {}}}", "{oops", "\"text\""};
  for (const char* text : cases) {
    write(text);
    try {
      install_json_hook_file(file, kBase);
      ADD_FAILURE() << text;
    } catch (const HookInstallError& e) {
      EXPECT_EQ(e.kind(), HookInstallError::Kind::UnreadableConfig);
      EXPECT_EQ(std::string(e.what()),
                settings().string() + " is not a config file Vesk can read, so it was left unchanged");
    }
    EXPECT_THROW(remove_json_hook_file(file, kBase), HookInstallError);
    EXPECT_EQ(json_hook_file_status(file, kBase).state, HookInstallState::Error);
    EXPECT_EQ(read(), text);
  }
  // White space is Unicode's: a no-break or ideographic space leaves the file as empty.
  write(" \n\t\u00a0\u3000\v");
  EXPECT_EQ(install_json_hook_file(file, kBase).state, HookInstallState::Installed);
  write("{\"x\": \"\xff\"}");
  try {
    install_json_hook_file(file, kBase);
    ADD_FAILURE();
  } catch (const HookInstallError& e) {
    EXPECT_EQ(e.kind(), HookInstallError::Kind::UpdateFailed);
  }
}

TEST(HookInstallStatusJson, WireForm) {
  HookInstallStatus status{HookInstallState::NotInstalled, "/c", {"Stop"}, std::nullopt};
  EXPECT_EQ(json::to_string(status),
            R"({"state":"notInstalled","configPath":"/c","events":["Stop"],"detail":null})");
}

}  // namespace
}  // namespace vesk::core::agents
