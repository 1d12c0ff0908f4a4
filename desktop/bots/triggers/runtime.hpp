// The trigger runtime: one runner per bots root (the process that holds the runner's lease)
// turns queued trigger jobs into bot turns, one at a time. Each claimed job becomes an execution:
// a new automatic thread of the bot "auto-<job id>", one chat turn whose message is the trigger
// prompt, and a final job status. While the turn runs, its execution is registered under its key
// "bot:<bot>:auto-<job id>", so that the turn's tool calls find their job.
//
// Threads: "vesk-bot-triggers" (the runner) and at most one "vesk-trigger-turn"; both stop on a
// flag and are joined by `stop`. A turn that a stop cuts short leaves its job running, so the
// next runner marks it interrupted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "core/json/value.hpp"
#include "desktop/bots/triggers/jobs.hpp"

namespace vesk::desktop::worktrees {
class RegisteredRepos;
}  // namespace vesk::desktop::worktrees

namespace vesk::desktop::bots {

class BotChat;
class CatalogStore;

inline constexpr std::string_view kExecutionNotActive = "This trigger execution is not active.";
inline constexpr std::string_view kTriggerNoLongerEnabled =
    "This trigger or its connection is no longer enabled.";

inline constexpr std::string_view kJobNoLongerActive =
    "The trigger, bot or source is no longer active.";
inline constexpr std::string_view kBotGone = "The bot is no longer available.";
inline constexpr std::string_view kConversationNotCreated =
    "The execution conversation could not be created.";
inline constexpr std::string_view kChangedBeforeStart =
    "The trigger was changed before the bot could start.";
inline constexpr std::string_view kPromptUnavailable =
    "The configured trigger skill or instruction is unavailable.";
inline constexpr std::string_view kTurnNotFinished =
    "The bot did not finish successfully. Open the execution conversation for details.";
inline constexpr std::string_view kTurnNotStarted = "The bot runner could not start a turn.";
inline constexpr std::string_view kRunnerStopped = "The bot runner stopped unexpectedly.";

struct TriggerOutcome {
  TriggerStatus status = TriggerStatus::Failed;
  std::optional<std::string> detail;
  bool operator==(const TriggerOutcome&) const = default;
};

// "bot:<bot>:auto-<job id>": the key of an execution and the job's stored conversation.
std::string execution_key(std::string_view bot, std::string_view job_id);

// Whether the job may still run: the bot's folder and its connections owner are the job's, the
// rule is enabled at the job's revision, and its source connection is enabled and tested. Any
// failure to read counts as no.
bool is_trigger_job_current(TriggerStore& store, const ClaimedTriggerJob& job);

struct TriggerRuntimeServices {
  std::shared_ptr<TriggerStore> store;
  std::shared_ptr<BotChat> chat;
  std::shared_ptr<worktrees::RegisteredRepos> repos;
  // The connector catalog the connector tools and pull-request reads go through; none: they
  // answer that connected accounts are unavailable.
  std::shared_ptr<CatalogStore> catalog;
  // Called once the runner holds its lease and has recovered: starts the webhook receiver (when a
  // direct webhook exists) and relay polling; what it answers is kept until the runner stops. It
  // throws only when the relay loop's thread cannot be started.
  std::function<std::shared_ptr<void>()> activate;
};

class TriggerRuntime {
 public:
  explicit TriggerRuntime(TriggerRuntimeServices services);
  TriggerRuntime(const TriggerRuntime&) = delete;
  TriggerRuntime& operator=(const TriggerRuntime&) = delete;
  ~TriggerRuntime();

  // Starts "vesk-bot-triggers"; a second call does nothing. A thread that cannot be made is
  // logged, and the program goes on without a runtime.
  void start();
  // Stops the runner and the running turn (its job stays running) and joins both threads.
  void stop();

  TriggerStore& store() { return *services_.store; }
  const TriggerRuntimeServices& services() const { return services_; }
  // Whether this runtime holds the lease (for tests that wait for it).
  bool holds_lease() const { return holds_lease_.load(); }

  // The running execution of that key when its job is still current; else a TriggerRefusal
  // "This trigger execution is not active." or "This trigger or its connection is no longer
  // enabled.".
  std::shared_ptr<const ClaimedTriggerJob> check_trigger_execution_active(const std::string& key);
  // Marks the job's one test run; false when it was marked already. Throws TriggerRefusal when
  // the mark cannot be taken.
  bool mark_test_run(const std::string& job_id);

  // One execution, on the turn thread: its outcome.
  TriggerOutcome run_trigger_job(const ClaimedTriggerJob& job, const std::string& thread);

 private:
  void run_runner();
  void claim_pass();
  void run_turn(std::shared_ptr<const ClaimedTriggerJob> job, std::string key);

  TriggerRuntimeServices services_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> holds_lease_{false};
  std::mutex stop_mutex_;
  std::condition_variable stop_wake_;
  std::thread runner_;
  std::thread turn_;  // started and joined by the runner, and by `stop`

  std::mutex executions_mutex_;
  std::map<std::string, std::shared_ptr<const ClaimedTriggerJob>> executions_;
  std::mutex test_runs_mutex_;
  std::set<std::string> test_runs_;
};

}  // namespace vesk::desktop::bots
