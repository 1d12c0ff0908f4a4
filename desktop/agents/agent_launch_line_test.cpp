#include "desktop/agents/agent_launch_line.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::agents {
namespace {

using core::agents::HarnessId;

TEST(AgentLaunchLine, ProgramFlagThenTrimmedArguments) {
  const std::map<HarnessId, std::string> arguments = {{HarnessId::Claude, "  --model opus \t"},
                                                      {HarnessId::Codex, "   "}};
  struct Case {
    HarnessId harness;
    bool skip;
    const char* line;
  };
  const Case cases[] = {
      {HarnessId::Claude, true, "claude --dangerously-skip-permissions --model opus"},
      {HarnessId::Claude, false, "claude --model opus"},
      {HarnessId::Codex, true, "codex --dangerously-bypass-approvals-and-sandbox"},
      {HarnessId::Codex, false, "codex"},
      {HarnessId::Opencode, true, "opencode --auto"},
      {HarnessId::Omp, false, "omp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_agent_launch_line(c.harness, c.skip, arguments), c.line);
  }
}

TEST(AgentLaunchLine, EffortForTheAgentsThatTakeOne) {
  using core::agent_forms::AgentEffort;
  const std::map<HarnessId, std::string> arguments = {{HarnessId::Claude, " --model opus "}};
  struct Case {
    HarnessId harness;
    bool skip;
    AgentEffort effort;
    const char* line;
  };
  const Case cases[] = {
      {HarnessId::Claude, true, AgentEffort::High,
       "claude --dangerously-skip-permissions --effort high --model opus"},
      {HarnessId::Claude, false, AgentEffort::Max, "claude --effort max --model opus"},
      {HarnessId::Codex, false, AgentEffort::Max, "codex -c model_reasoning_effort=xhigh"},
      {HarnessId::Codex, false, AgentEffort::Low, "codex -c model_reasoning_effort=low"},
      {HarnessId::Opencode, false, AgentEffort::High, "opencode"},
      {HarnessId::Omp, true, AgentEffort::Xhigh, "omp --auto-approve"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_agent_launch_line(c.harness, c.skip, arguments, c.effort), c.line);
  }
}

}  // namespace
}  // namespace vesk::desktop::agents
