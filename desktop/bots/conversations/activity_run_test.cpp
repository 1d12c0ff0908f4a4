// A turn's run through the thread's slot: steps as an engine reports them, the end of the turn,
// and the guard that ends a run left open.
#include "desktop/bots/conversations/activity_run.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "desktop/bots/conversations/activity_testing.hpp"

namespace vesk::desktop::bots {
namespace {

using testing::ActivityFolderTest;

using ActivityRunTest = ActivityFolderTest;

std::vector<ActivityOutcome> step_states(const ActivityRun& run) {
  std::vector<ActivityOutcome> states;
  for (const ActivityStep& step : run.steps) states.push_back(step.state);
  return states;
}

TEST_F(ActivityRunTest, EngineStepsLandInTheCurrentRun) {
  ActivityRunGuard guard(start("m1"));
  ASSERT_TRUE(guard.handle());
  const std::string run_id = guard.handle()->run_id;
  take_notified();
  with_activity_context(guard.handle(), [] {
    const std::optional<uint16_t> read = update_activity_run("Read");
    const std::optional<uint16_t> lower = update_activity_run("read");
    const std::optional<uint16_t> bash = update_activity_run("Bash");
    EXPECT_EQ(read, 0);
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(bash, 2);
    update_activity_run_body(read, true);
    update_activity_run_body(lower, false);
    update_activity_run_body(std::nullopt, true);
  });
  EXPECT_FALSE(current_activity()) << "the slot is restored";
  EXPECT_EQ(take_notified().size(), 5u);

  ActivityRun run = stored_run(run_id);
  ASSERT_EQ(run.steps.size(), 3u);
  EXPECT_EQ(run.steps[0].kind, ActivityKind::Read);
  EXPECT_EQ(run.steps[1].kind, ActivityKind::Tool) << "names compare case-sensitively";
  EXPECT_EQ(run.steps[2].kind, ActivityKind::Command);
  EXPECT_EQ(step_states(run),
            (std::vector<ActivityOutcome>{ActivityOutcome::Finished, ActivityOutcome::Failed,
                                          ActivityOutcome::Running}));

  // The step still waiting for its result when the turn ends is interrupted.
  finish_turn_activity(guard, false, true);
  run = stored_run(run_id);
  EXPECT_EQ(run.state, ActivityOutcome::Finished);
  EXPECT_TRUE(run.finished_at_ms && *run.finished_at_ms >= run.started_at_ms);
  EXPECT_EQ(run.steps[2].state, ActivityOutcome::Interrupted);
  EXPECT_EQ(take_notified().size(), 1u);
  // Ending again does nothing.
  finish_turn_activity(guard, true, false);
  EXPECT_EQ(stored_run(run_id).state, ActivityOutcome::Finished);
}

TEST_F(ActivityRunTest, CallsPastTheStepLimitOnlyCount) {
  ActivityRunGuard guard(start("m1"));
  const std::string run_id = guard.handle()->run_id;
  with_activity_context(guard.handle(), [&] {
    for (int i = 0; i < 96; ++i) ASSERT_TRUE(update_activity_run("Grep"));
    take_notified();
    EXPECT_FALSE(update_activity_run("Grep"));
    EXPECT_EQ(take_notified().size(), 1u) << "the count change is announced";
    update_activity_run_body(96, false);
    EXPECT_EQ(take_notified().size(), 1u) << "written back unchanged";
  });
  const ActivityRun run = stored_run(run_id);
  EXPECT_EQ(run.steps.size(), 96u);
  EXPECT_EQ(run.omitted, 1);
  EXPECT_EQ(run.steps.back().state, ActivityOutcome::Running);
}

TEST_F(ActivityRunTest, TurnOutcomesAndAGuardDroppedOpen) {
  const struct {
    bool stopped;
    bool succeeded;
    ActivityOutcome outcome;
  } ends[] = {
      {true, false, ActivityOutcome::Stopped},
      {true, true, ActivityOutcome::Stopped},
      {false, true, ActivityOutcome::Finished},
      {false, false, ActivityOutcome::Failed},
  };
  for (const auto& end : ends) {
    ActivityRunGuard guard(start("m"));
    const std::string run_id = guard.handle()->run_id;
    finish_turn_activity(guard, end.stopped, end.succeeded);
    EXPECT_EQ(stored_run(run_id).state, end.outcome) << end.stopped << end.succeeded;
  }
  std::string run_id;
  try {
    ActivityRunGuard guard(start("m"));
    run_id = guard.handle()->run_id;
    with_activity_context(guard.handle(), []() -> int { throw std::runtime_error("engine"); });
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(current_activity());
  EXPECT_EQ(stored_run(run_id).state, ActivityOutcome::Interrupted);
}

TEST_F(ActivityRunTest, WithoutACurrentRunEnginesRecordNothing) {
  EXPECT_FALSE(update_activity_run("Read"));
  update_activity_run_body(0, true);
  ActivityRunGuard none(std::nullopt);
  finish_turn_activity(none, false, true);
  EXPECT_TRUE(take_notified().empty());
  EXPECT_FALSE(std::filesystem::exists(folder() / kActivityFile));
}

}  // namespace
}  // namespace vesk::desktop::bots
