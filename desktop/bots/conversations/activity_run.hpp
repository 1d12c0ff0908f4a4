// What a turn does with its activity run. The turn code starts the run when it creates the reply
// and holds it in an ActivityRunGuard; while the engine runs, the handle sits in the running
// thread's slot, so an engine only names its tools:
//
//   ActivityRunGuard guard(start_activity_run(folder, key, bot, reply_id, private_turn, notify));
//   EngineReply reply = with_activity_context(guard.handle(), [&] { return engine.run(...); });
//   finish_turn_activity(guard, reply.stopped, reply.ok);
//
//   // inside the engine, on the turn's thread:
//   std::optional<uint16_t> step = update_activity_run("Read");
//   ...
//   update_activity_run_body(step, /*succeeded=*/true);
//
// None of these fails toward the caller; a failed change is logged and leaves the run as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop/bots/conversations/activity_store.hpp"

namespace vesk::desktop::bots {

// This thread's slot: puts `handle` in and answers what it held.
std::optional<ActivityHandle> swap_current_activity(std::optional<ActivityHandle> handle);
// A copy of this thread's slot.
std::optional<ActivityHandle> current_activity();

// Runs `call` with a copy of `handle` in this thread's slot, and puts the slot's previous content
// back afterwards, also when `call` throws.
template <class Call>
decltype(auto) with_activity_context(const std::optional<ActivityHandle>& handle, Call&& call) {
  struct Restore {
    std::optional<ActivityHandle> previous;
    ~Restore() { swap_current_activity(std::move(previous)); }
  } restore{swap_current_activity(handle)};
  return std::forward<Call>(call)();
}

// A tool call starts: adds a running step of the tool's kind to the current run and answers its
// id; past 96 steps only counts it in `omitted` and answers none. No current run: nothing.
std::optional<uint16_t> update_activity_run(std::string_view tool_name);
// That call's result: the step becomes finished or failed. An id past the steps changes nothing
// but is still written (and notified); none, or no current run, does nothing.
void update_activity_run_body(std::optional<uint16_t> step, bool succeeded);

// Ends the run with `outcome`: its finish time is now and every step still running becomes
// interrupted.
void rewrite_activity_run(const ActivityHandle& handle, ActivityOutcome outcome);

// Owns the run of one turn and ends it once. Dropped still holding it (an error path or a
// cancellation), it ends the run as interrupted.
class ActivityRunGuard {
 public:
  explicit ActivityRunGuard(std::optional<ActivityHandle> handle) : handle_(std::move(handle)) {}
  ActivityRunGuard(const ActivityRunGuard&) = delete;
  ActivityRunGuard& operator=(const ActivityRunGuard&) = delete;
  ~ActivityRunGuard();

  const std::optional<ActivityHandle>& handle() const { return handle_; }
  // Ends the run with `outcome` unless it has ended already.
  void finish(ActivityOutcome outcome);

 private:
  std::optional<ActivityHandle> handle_;
};

// Ends the turn's run: stopped when the person stopped it, else finished or failed.
void finish_turn_activity(ActivityRunGuard& guard, bool stopped, bool succeeded);

}  // namespace vesk::desktop::bots
