#include "desktop/agents/terminal_presets.hpp"

#include <gtest/gtest.h>

#include "desktop/agents/agent_commands.hpp"
#include "desktop/config/config_store.hpp"
#include "testing/temp_dir.hpp"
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

// The launch line follows the settings as they are when it is asked for.
TEST(AgentCommands, LaunchLineFollowsTheSettings) {
  vesk::testing::TempDir home;
  ipc::CommandTable table;
  register_agent_commands(table);
  ipc::testing::CommandHarness harness(std::move(table));
  auto store = harness.manage(std::make_shared<config::ConfigStore>(home.path() / "config.json", home.path()));
  ipc::testing::expect_command_cases(harness, {
      {"manual", "agent_launch_line", R"({"harness":"omp"})", true, R"("omp")", ""},
      {"unknown harness", "agent_launch_line", R"({"harness":"vim"})", false, "", ""},
  });
  config::AppConfig config = store->current_config();
  config.agents.launch_mode = config::LaunchMode::Yolo;
  config.agents.launch_arguments[core::agents::HarnessId::Claude] = "  --model opus ";
  store->save_config(config);
  ipc::testing::expect_command_cases(harness, {
      {"yolo", "agent_launch_line", R"({"harness":"omp"})", true, R"("omp --auto-approve")", ""},
      {"yolo with arguments", "agent_launch_line", R"({"harness":"claude"})", true,
       R"("claude --dangerously-skip-permissions --model opus")", ""},
  });
}

}  // namespace
}  // namespace vesk::desktop::agents
