#include "core/agents/harness_detection.hpp"

#include <gtest/gtest.h>

#include "core/agents/agent_status.hpp"

namespace vesk::core::agents {
namespace {

using Argv = std::vector<std::string>;
constexpr std::optional<HarnessId> kNone = std::nullopt;

TEST(HarnessDetection, FromProgram) {
  const std::pair<std::string_view, std::optional<HarnessId>> cases[] = {
      {R"(C:\Users\me\AppData\Roaming\npm\claude.cmd)", HarnessId::Claude},
      {"/usr/local/bin/OpenCode", HarnessId::Opencode},
      {"omp.exe", HarnessId::Omp},
      {"C:/tools/CLAUDE.EXE", HarnessId::Claude},
      {"codex-tui", kNone},
      {"/opt/claude/", kNone},
      {".codex", kNone},
      {"claude.exe.bak", kNone},
      {"", kNone},
  };
  for (const auto& [program, expected] : cases) {
    EXPECT_EQ(detect_harness_from_program(program), expected) << program;
  }
}

TEST(HarnessDetection, FromCommand) {
  const std::pair<Argv, std::optional<HarnessId>> cases[] = {
      {{}, kNone},
      {{"/tmp/vesk_ide", "--codex-tui", "--search"}, HarnessId::Codex},
      {{"/tmp/vesk_ide", "--CODEX-TUI"}, kNone},
      {{"node", "/usr/lib/node_modules/codex/bin/codex.js"}, HarnessId::Codex},
      {{"node.exe", R"(C:\npm\node_modules\codex\bin\codex.js)"}, HarnessId::Codex},
      {{"python3", "claude.py"}, HarnessId::Claude},
      {{"node", "--inspect", "claude.js"}, kNone},
      {{"bash"}, kNone},
      {{"zsh", "-c", "claude"}, kNone},
      {{"/usr/bin/claude", "--resume", "x"}, HarnessId::Claude},
      {{"/usr/bin/vim", "claude"}, kNone},
  };
  for (const auto& [argv, expected] : cases) {
    EXPECT_EQ(detect_harness_from_command(argv), expected) << ::testing::PrintToString(argv);
  }
}

TEST(HarnessDetection, InText) {
  const std::pair<std::string_view, std::optional<HarnessId>> cases[] = {
      {"claude --resume", HarnessId::Claude},
      {"npx codex", kNone},
      {"   codex   exec", HarnessId::Codex},
      {"\u3000omp\u00a0x", HarnessId::Omp},
      {"   ", kNone},
      {"", kNone},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(detect_harness_in_text(text), expected) << text;
  }
}

TEST(AgentStatusJson, CamelCaseValues) {
  EXPECT_EQ(json::to_string(AgentStatus::NeedsYou), R"("needsYou")");
  EXPECT_EQ(json::to_string(AgentStatus::Unknown), R"("unknown")");
  EXPECT_EQ(json::from_str<AgentStatus>(R"("done")"), AgentStatus::Done);
  EXPECT_THROW(json::from_str<AgentStatus>(R"("needs_you")"), json::Error);
}

}  // namespace
}  // namespace vesk::core::agents
