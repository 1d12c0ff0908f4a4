#include "desktop/ipc/testing/command_harness.hpp"

#include <gtest/gtest.h>

namespace vesk::desktop::ipc::testing {

Reply CommandHarness::call(std::string_view name, std::string_view args, CallContext context) {
  return dispatcher_.call(name, json::parse(args), std::move(context)).get();
}

void expect_command_cases(CommandHarness& harness, const std::vector<CommandCase>& cases) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = harness.call(c.command, c.args);
    const std::string answer = json::to_string(reply.value);
    EXPECT_EQ(reply.ok, c.ok) << answer;
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, c.answer);
    }
    if (!c.kind.empty()) {
      const json::Value* kind = reply.value.get("kind");
      EXPECT_TRUE(kind != nullptr && *kind == json::Value(c.kind)) << answer;
    }
  }
}

}  // namespace vesk::desktop::ipc::testing
