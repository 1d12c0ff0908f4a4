#include "desktop/bots/conversations/activity_run.hpp"

namespace vesk::desktop::bots {

namespace {

thread_local std::optional<ActivityHandle> current_slot;

}  // namespace

std::optional<ActivityHandle> swap_current_activity(std::optional<ActivityHandle> handle) {
  std::swap(current_slot, handle);
  return handle;
}

std::optional<ActivityHandle> current_activity() {
  return current_slot;
}

std::optional<uint16_t> update_activity_run(std::string_view tool_name) {
  const std::optional<ActivityHandle> handle = current_activity();
  if (!handle) return std::nullopt;
  std::optional<uint16_t> added;
  const bool written = change_activity_run(*handle, [&](ActivityRun& run) {
    added.reset();
    if (run.steps.size() < kMaxActivitySteps) {
      added = static_cast<uint16_t>(run.steps.size());
      run.steps.push_back(
          {*added, orchestration::tool_activity_kind(tool_name), ActivityOutcome::Running});
    } else if (run.omitted < UINT16_MAX) {
      ++run.omitted;
    }
  });
  return written ? added : std::nullopt;
}

void update_activity_run_body(std::optional<uint16_t> step, bool succeeded) {
  if (!step) return;
  const std::optional<ActivityHandle> handle = current_activity();
  if (!handle) return;
  change_activity_run(*handle, [&](ActivityRun& run) {
    if (*step < run.steps.size()) {
      run.steps[*step].state = succeeded ? ActivityOutcome::Finished : ActivityOutcome::Failed;
    }
  });
}

void rewrite_activity_run(const ActivityHandle& handle, ActivityOutcome outcome) {
  change_activity_run(handle, [&](ActivityRun& run) {
    run.state = outcome;
    run.finished_at_ms = activity_now_ms();
    for (ActivityStep& step : run.steps) {
      if (step.state == ActivityOutcome::Running) step.state = ActivityOutcome::Interrupted;
    }
  });
}

ActivityRunGuard::~ActivityRunGuard() {
  finish(ActivityOutcome::Interrupted);
}

void ActivityRunGuard::finish(ActivityOutcome outcome) {
  std::optional<ActivityHandle> handle = std::exchange(handle_, std::nullopt);
  if (handle) rewrite_activity_run(*handle, outcome);
}

void finish_turn_activity(ActivityRunGuard& guard, bool stopped, bool succeeded) {
  guard.finish(stopped     ? ActivityOutcome::Stopped
               : succeeded ? ActivityOutcome::Finished
                           : ActivityOutcome::Failed);
}

}  // namespace vesk::desktop::bots
