#include "desktop/agents/terminal_presets.hpp"

#include <gtest/gtest.h>

#include "desktop/agents/agent_commands.hpp"
#include "desktop/ipc/testing/command_harness.hpp"

namespace vesk::desktop::agents {
namespace {

TEST(TerminalPresets, FiveEntriesShellFirst) {
  const auto presets = terminal_preset_list();
  EXPECT_EQ(
      json::to_string(presets),
      R"([{"id":"shell","label":"Shell","command":null,"yolo":null,"harness":null,"kind":"shell"},)"
      R"({"id":"claude","label":"Claude Code","command":"claude","yolo":"--dangerously-skip-permissions","harness":"claude","kind":"agent"},)"
      R"({"id":"codex","label":"Codex","command":"codex","yolo":"--dangerously-bypass-approvals-and-sandbox","harness":"codex","kind":"agent"},)"
      R"({"id":"opencode","label":"OpenCode","command":"opencode","yolo":"--auto","harness":"opencode","kind":"agent"},)"
      R"({"id":"omp","label":"OMP","command":"omp","yolo":"--auto-approve","harness":"omp","kind":"agent"}])");
  EXPECT_EQ(terminal_preset_list(), presets);
}

TEST(AgentCommands, PresetsAnsweredByName) {
  ipc::CommandTable table;
  register_agent_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  ipc::testing::expect_command_cases(harness, {{"presets", "agent_presets", "{}", true,
                                                json::to_string(terminal_preset_list()), ""}});
}

}  // namespace
}  // namespace vesk::desktop::agents
