#include "desktop/bots/triggers/runtime.hpp"

#include <pthread.h>

#include <exception>
#include <utility>

#include "core/files/text.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/conversations/chat.hpp"
#include "desktop/bots/conversations/threads.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/bots/triggers/lease.hpp"
#include "desktop/bots/triggers/prompt.hpp"
#include "desktop/bots/triggers/rules.hpp"
#include "desktop/log/log.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr std::chrono::milliseconds kClaimPass{3000};
constexpr size_t kExecutionTitleChars = 54;
// How often a stop asks the running turn again.
constexpr std::chrono::milliseconds kStopRetry{100};

// Linux keeps 15 bytes of a thread's name.
void name_this_thread(std::string_view name) {
  const std::string kept(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), kept.c_str());
}

TriggerOutcome outcome(TriggerStatus status, std::string_view detail) {
  return TriggerOutcome{status, std::string(detail)};
}

}  // namespace

std::string execution_key(std::string_view bot, std::string_view job_id) {
  return thread_chat_key(bot, "auto-" + std::string(job_id));
}

bool is_trigger_job_current(TriggerStore& store, const ClaimedTriggerJob& job) {
  try {
    if (!bot_owner_matches(store.root(), job.bot, job.owner)) return false;
    const LoadedTriggerRule rule = load_trigger_rule(store, job.rule, job.bot, job.owner);
    if (!rule.enabled || rule.revision != job.revision) return false;
    if (!store.connections()) return false;
    const Connection source =
        find_bot_connection(*store.connections(), job.bot, job.owner, rule.config.source_id);
    return source.view.enabled && source.view.tested;
  } catch (const std::exception&) {
    return false;
  }
}

TriggerRuntime::TriggerRuntime(TriggerRuntimeServices services) : services_(std::move(services)) {}

TriggerRuntime::~TriggerRuntime() {
  stop();
}

void TriggerRuntime::start() {
  std::lock_guard hold(stop_mutex_);
  if (runner_.joinable() || stopping_) return;
  try {
    runner_ = std::thread([this] {
      name_this_thread("vesk-bot-triggers");
      run_runner();
    });
  } catch (const std::system_error&) {
    log::warn(kTriggerRuntimeLog, "could not start the bot trigger runtime");
  }
}

void TriggerRuntime::stop() {
  {
    std::lock_guard hold(stop_mutex_);
    stopping_ = true;
  }
  stop_wake_.notify_all();
  wake_trigger_runner(*services_.store);
  // The running turn is asked to stop until it has ended (a turn that had not reached its engine
  // yet misses the first request); its job stays running for the next runner to interrupt.
  for (;;) {
    std::optional<std::pair<std::string, std::string>> running;
    {
      std::lock_guard hold(executions_mutex_);
      for (const auto& [key, job] : executions_) running.emplace(job->bot, "auto-" + job->id);
    }
    if (!running || !services_.chat) break;
    try {
      services_.chat->request_stop(running->first, running->second, std::nullopt);
    } catch (const std::exception&) {
      // The thread is gone already; its turn ends on its own.
    }
    std::unique_lock hold(stop_mutex_);
    stop_wake_.wait_for(hold, kStopRetry);
  }
  if (runner_.joinable()) runner_.join();
  if (turn_.joinable()) turn_.join();
}

void TriggerRuntime::run_runner() {
  TriggerStore& store = *services_.store;
  // One runner per bots root, for the life of the process: one that cannot take the lease, or
  // cannot recover the runs left over, ends here and never tries again.
  std::string refusal;
  std::optional<TriggerLease> lease = TriggerLease::take(store.root(), &refusal);
  if (!lease) {
    log::info(kTriggerRuntimeLog, kLeaseRefused);
    log::debug(kTriggerRuntimeLog, refusal);
    return;
  }
  try {
    interrupt_running_jobs(store);
  } catch (const std::exception&) {
    log::warn(kTriggerRuntimeLog, "bot trigger runs could not be recovered");
    return;
  }
  holds_lease_ = true;
  store.runner_active = true;
  std::shared_ptr<void> activated;
  if (services_.activate) {
    try {
      activated = services_.activate();
    } catch (const std::exception&) {
      // The receiver step logs its own failure: what is left is the relay loop's thread.
      log::warn(kTriggerRuntimeLog, "could not start trigger relay polling");
    }
  }
  while (!stopping_) {
    claim_pass();
    wait_for_trigger_work(store, kClaimPass);
  }
  // The intake goes before the lease: nothing is received for a runner that is gone.
  activated.reset();
  store.runner_active = false;
}

void TriggerRuntime::claim_pass() {
  std::shared_ptr<const ClaimedTriggerJob> job;
  std::string key;
  {
    std::lock_guard hold(executions_mutex_);
    if (!executions_.empty() || stopping_) return;
    std::optional<ClaimedTriggerJob> claimed;
    try {
      claimed = claim_next_trigger_job(*services_.store);
    } catch (const std::exception&) {
      // Retried on the next pass.
      return;
    }
    if (!claimed) return;
    job = std::make_shared<const ClaimedTriggerJob>(std::move(*claimed));
    key = execution_key(job->bot, job->id);
    executions_.emplace(key, job);
  }
  // The previous turn has left the map; its thread is at its end.
  if (turn_.joinable()) turn_.join();
  try {
    turn_ = std::thread([this, job, key] {
      name_this_thread("vesk-trigger-turn");
      run_turn(job, key);
    });
  } catch (const std::system_error&) {
    {
      std::lock_guard hold(executions_mutex_);
      executions_.erase(key);
    }
    try {
      finish_trigger_job(*services_.store, *job, TriggerStatus::Failed,
                         std::string(kTurnNotStarted));
    } catch (const std::exception&) {
    }
  }
}

void TriggerRuntime::run_turn(std::shared_ptr<const ClaimedTriggerJob> job, std::string key) {
  TriggerOutcome result;
  try {
    result = run_trigger_job(*job, "auto-" + job->id);
  } catch (...) {
    result = outcome(TriggerStatus::Failed, kRunnerStopped);
  }
  {
    std::lock_guard hold(test_runs_mutex_);
    test_runs_.erase(job->id);
  }
  // A turn cut short by the program's stop is not its outcome: the job stays running, and the
  // next runner marks it interrupted.
  if (!stopping_) {
    try {
      finish_trigger_job(*services_.store, *job, result.status, result.detail);
    } catch (const std::exception&) {
      // Left running until the next start interrupts it.
    }
  }
  {
    std::lock_guard hold(executions_mutex_);
    executions_.erase(key);
  }
  stop_wake_.notify_all();
  wake_trigger_runner(*services_.store);
}

TriggerOutcome TriggerRuntime::run_trigger_job(const ClaimedTriggerJob& job,
                                               const std::string& thread) {
  TriggerStore& store = *services_.store;
  if (!is_trigger_job_current(store, job))
    return outcome(TriggerStatus::Skipped, kJobNoLongerActive);
  std::filesystem::path folder;
  try {
    folder = existing_bot_folder(store.root(), job.bot);
  } catch (const std::exception&) {
    return outcome(TriggerStatus::Skipped, kBotGone);
  }
  const std::string title(core::files::first_scalars(job.config.name, kExecutionTitleChars));
  ThreadSummary created;
  try {
    created = create_auto_thread(open_held_root(folder), job.id, title);
  } catch (const std::exception&) {
    return outcome(TriggerStatus::Failed, kConversationNotCreated);
  }
  if (created.id != thread) return outcome(TriggerStatus::Skipped, kChangedBeforeStart);
  try {
    set_job_conversation(store, job.id, thread_chat_key(job.bot, created.id));
  } catch (const std::exception&) {
    return outcome(TriggerStatus::Skipped, kChangedBeforeStart);
  }
  if (!is_trigger_job_current(store, job)) {
    return outcome(TriggerStatus::Skipped, kChangedBeforeStart);
  }
  std::string prompt;
  try {
    prompt = build_trigger_prompt(job.config, job.event, open_held_root(folder));
  } catch (const std::exception&) {
    return outcome(TriggerStatus::Failed, kPromptUnavailable);
  }
  // A stopping runtime starts no turn; the job is left for the next runner.
  if (stopping_) return outcome(TriggerStatus::Failed, kTurnNotFinished);
  bool finished = false;
  try {
    finished = services_.chat &&
               services_.chat->run_triggered_chat_turn(job.bot, created.id, job.id, prompt);
  } catch (const std::exception&) {
    finished = false;
  }
  if (finished) return TriggerOutcome{TriggerStatus::Succeeded, std::nullopt};
  return outcome(TriggerStatus::Failed, kTurnNotFinished);
}

std::shared_ptr<const ClaimedTriggerJob> TriggerRuntime::check_trigger_execution_active(
    const std::string& key) {
  std::shared_ptr<const ClaimedTriggerJob> job;
  {
    std::lock_guard hold(executions_mutex_);
    const auto found = executions_.find(key);
    if (found == executions_.end()) throw TriggerRefusal(std::string(kExecutionNotActive));
    job = found->second;
  }
  if (!is_trigger_job_current(*services_.store, *job)) {
    throw TriggerRefusal(std::string(kTriggerNoLongerEnabled));
  }
  return job;
}

bool TriggerRuntime::mark_test_run(const std::string& job_id) {
  std::lock_guard hold(test_runs_mutex_);
  return test_runs_.insert(job_id).second;
}

}  // namespace vesk::desktop::bots
