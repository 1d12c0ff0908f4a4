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

}  // namespace
}  // namespace vesk::desktop::agents
