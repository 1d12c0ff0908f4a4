// The change callback of activity runs sends "bot-activity-changed" with the conversation key,
// and a send that fails changes nothing for the run.
#include "desktop/bots/conversations/activity_event.hpp"

#include <gtest/gtest.h>

#include "core/tasks/blocking_pool.hpp"
#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/conversations/activity_testing.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using ActivityEventTest = testing::ActivityFolderTest;

TEST_F(ActivityEventTest, EachCommittedChangeSendsTheConversationKey) {
  core::tasks::BlockingPool pool;
  ipc::AppHandle app(pool);
  auto registry = std::make_shared<ipc::EventRegistry>();
  declare_activity_events(*registry);
  app.states().manage(registry);
  std::vector<std::pair<std::string, json::Value>> sent;
  app.set_broadcast([&](std::string_view name, const json::Value& payload,
                        const std::optional<std::string>&) -> std::optional<std::string> {
    sent.emplace_back(std::string(name), payload);
    return std::nullopt;
  });

  ActivityRunGuard guard(
      start_activity_run(folder(), "bot:ana:t1", "ana", "m1", false, activity_notifier(app)));
  with_activity_context(guard.handle(), [] { update_activity_run("Read"); });
  finish_turn_activity(guard, false, true);
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& [name, payload] : sent) {
    EXPECT_EQ(name, "bot-activity-changed");
    EXPECT_EQ(payload, json::parse(R"({"thread":"bot:ana:t1"})"));
  }
}

TEST_F(ActivityEventTest, AFailedSendLeavesTheRunRecorded) {
  core::tasks::BlockingPool pool;
  ipc::AppHandle app(pool);  // no event registry mounted: every send fails
  ActivityRunGuard guard(
      start_activity_run(folder(), "bot:ana:t1", "ana", "m1", false, activity_notifier(app)));
  ASSERT_TRUE(guard.handle());
  finish_turn_activity(guard, false, false);
  EXPECT_EQ(read_activity_snapshot(folder(), std::nullopt, {}).runs.at(0).state,
            ActivityOutcome::Failed);
}

}  // namespace
}  // namespace vesk::desktop::bots
