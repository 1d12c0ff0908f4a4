#include "desktop/bots/engines/claude_launch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/agents/hook_command.hpp"
#include "core/json/json.hpp"
#include "testing/temp_dir.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

const ClaudeRunFiles kFiles{"/b/.run/t/system-prompt.txt", "/b/.run/t/claude-settings.json",
                            "/b/.run/t/mcp.json"};

TEST(ClaudeLaunch, RunFolderNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ch-Team Room", "ch-Team_Room"},
      {"", "turn"},
      {"auto-0123456789abcdef0123456789abcdef", "auto-0123456789abcdef0123456789abcdef"},
      {"../x/é", "___x___"},
  };
  for (const auto& [run, folder] : cases) EXPECT_EQ(run_folder_name(run), folder) << run;
}

TEST(ClaudeLaunch, PlainTurnHasNoToolsAndNoSlashCommands) {
  ClaudeTurnSetup setup;
  EXPECT_EQ(claude_cli_arguments("hi", false, kFiles, std::nullopt, setup),
            (Args{"-p", "hi", "--system-prompt-file", "/b/.run/t/system-prompt.txt", "--tools", "",
                  "--setting-sources", "project", "--settings", "/b/.run/t/claude-settings.json",
                  "--strict-mcp-config", "--mcp-config", "/b/.run/t/mcp.json",
                  "--no-session-persistence", "--output-format", "stream-json", "--verbose",
                  "--include-partial-messages", "--disable-slash-commands"}));
}

TEST(ClaudeLaunch, ChatTurnWithEverything) {
  ClaudeTurnSetup setup;
  setup.has_skills = true;
  setup.program_path = "/opt/vesk/vesk_ide";
  setup.gate_program_path = "/opt/vesk/vesk_ide";
  setup.gated_servers["linear"] = {};
  setup.open_servers = {"docs"};
  setup.allowed_commands = {"make test"};
  setup.access_folders = {"/src/app"};
  EXPECT_EQ(claude_cli_arguments("hi", false, kFiles, "sonnet", setup),
            (Args{"-p",
                  "hi",
                  "--system-prompt-file",
                  "/b/.run/t/system-prompt.txt",
                  "--tools",
                  "Read,Glob,Grep,Skill,Bash",
                  "--setting-sources",
                  "project",
                  "--settings",
                  "/b/.run/t/claude-settings.json",
                  "--strict-mcp-config",
                  "--mcp-config",
                  "/b/.run/t/mcp.json",
                  "--no-session-persistence",
                  "--output-format",
                  "stream-json",
                  "--verbose",
                  "--include-partial-messages",
                  "--model",
                  "sonnet",
                  "--permission-prompts",
                  "none",
                  "--disallowedTools",
                  "Read(**/.env)",
                  "Read(**/.env.*)",
                  "Read(**/*.pem)",
                  "Read(**/*.key)",
                  "Read(**/id_rsa*)",
                  "Read(**/credentials*)",
                  "--allowedTools",
                  "Bash(/opt/vesk/vesk_ide --cli *)",
                  "mcp__docs",
                  "Bash(make test)",
                  "Read(/src/app/**)",
                  "--add-dir",
                  "/src/app"}));
}

TEST(ClaudeLaunch, AutomationAndImageTurns) {
  ClaudeTurnSetup automation;
  automation.automation = true;
  EXPECT_EQ(claude_cli_arguments("go", false, kFiles, std::nullopt, automation),
            (Args{"-p",
                  "go",
                  "--system-prompt-file",
                  "/b/.run/t/system-prompt.txt",
                  "--tools",
                  "",
                  "--setting-sources",
                  "",
                  "--settings",
                  "/b/.run/t/claude-settings.json",
                  "--strict-mcp-config",
                  "--mcp-config",
                  "/b/.run/t/mcp.json",
                  "--no-session-persistence",
                  "--output-format",
                  "stream-json",
                  "--verbose",
                  "--include-partial-messages",
                  "--disable-slash-commands",
                  "--permission-prompts",
                  "none",
                  "--permission-mode",
                  "dontAsk",
                  "--disallowedTools",
                  "mcp__*"}));
  ClaudeTurnSetup plain;
  const Args image = claude_cli_arguments("look", true, kFiles, std::nullopt, plain);
  EXPECT_EQ(Args(image.begin(), image.begin() + 4),
            (Args{"-p", "--input-format", "stream-json", "--system-prompt-file"}));
  EXPECT_EQ(std::count(image.begin(), image.end(), "look"), 0);
}

TEST(ClaudeLaunch, SettingsCarryTheGateOnlyForGatedServers) {
  ClaudeTurnSetup setup;
  EXPECT_EQ(
      claude_settings_json(setup, "/b/ana", "/home/u"),
      R"({"claudeMdExcludes":["/home/u/.claude/CLAUDE.md","/b/ana/CLAUDE.md","/b/ana/.claude/CLAUDE.md","/b/CLAUDE.md","/b/.claude/CLAUDE.md","/CLAUDE.md","/.claude/CLAUDE.md"],"disableBundledSkills":true,"skillOverrides":{"plugin-authoring":"off"}})");
  setup.gate_program_path = "/opt/vesk/vesk_ide";
  setup.gated_servers["vesk-actions"] = {};
  setup.gated_servers["linear"] = {};
  setup.automation = true;
  EXPECT_EQ(gate_matcher(setup.gated_servers), "mcp__(linear|vesk-actions)__.*|Bash");
  EXPECT_EQ(
      claude_settings_json(setup, "/", "/home/u"),
      R"({"claudeMdExcludes":["/home/u/.claude/CLAUDE.md","/CLAUDE.md","/.claude/CLAUDE.md"],"disableBundledSkills":true,"skillOverrides":{"plugin-authoring":"off"},"hooks":{"PreToolUse":[{"matcher":"mcp__(linear|vesk-actions)__.*|Bash","hooks":[{"type":"command","command":)" +
          core::json::to_string(
              core::json::Value(core::agents::gate_hook_command("/opt/vesk/vesk_ide", "claude"))) +
          R"(,"timeout":20}]}]},"disableClaudeAiConnectors":true})");
  EXPECT_THROW(claude_settings_json(setup, fs::path("/b/\xff"), "/home/u"), std::invalid_argument);
}

TEST(ClaudeLaunch, FindsTheFirstAbsoluteEntryWithAnExecutable) {
  testing::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b" / "claude");  // a folder is no program
  fs::create_directories(dir / "c");
  fs::create_directories(dir / "d");
  testing::write_file(dir / "a" / "claude", "#!/bin/sh\n");  // not executable
  testing::write_file(dir / "d" / "claude", "#!/bin/sh\n");
  ::chmod((dir / "d" / "claude").c_str(), 0755);
  fs::create_symlink(dir / "d" / "claude", dir / "c" / "claude");
  const std::string a = (dir / "a").string();
  const std::string b = (dir / "b").string();
  EXPECT_EQ(find_claude_cli_on("relative:" + a + ":" + b + "::" + (dir / "c").string() + ":" +
                               (dir / "d").string()),
            dir / "c" / "claude");
  EXPECT_EQ(find_claude_cli_on(a + ":" + b), std::nullopt);
  EXPECT_EQ(find_claude_cli_on(""), std::nullopt);
}

}  // namespace
}  // namespace vesk::desktop::bots
