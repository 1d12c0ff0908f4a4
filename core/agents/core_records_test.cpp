#include "core/agents/core_records.hpp"

#include <gtest/gtest.h>

#include "core/agents/harness.hpp"

namespace vesk::core::agents {
namespace {

TEST(HarnessTest, ResumeArguments) {
  using Args = std::array<std::string, 2>;
  EXPECT_EQ(harness_resume_args(HarnessId::Claude, "abc"), (Args{"--resume", "abc"}));
  EXPECT_EQ(harness_resume_args(HarnessId::Codex, " id "), (Args{"resume", " id "}));
  EXPECT_EQ(harness_resume_args(HarnessId::Opencode, "s1"), (Args{"--session", "s1"}));
  EXPECT_EQ(harness_resume_args(HarnessId::Omp, ""), (Args{"--resume", ""}));
}

}  // namespace
}  // namespace vesk::core::agents
