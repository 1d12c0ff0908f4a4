#include "desktop/bots/registry/execution_settings.hpp"

#include <algorithm>
#include <exception>

#include "core/error/whole_text.hpp"
#include "desktop/bots/registry/execution_policy_host.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::bots {
namespace {

// A failure of the team store or the host registry, as the message it carries.
template <class Call>
auto passing_failure(Call&& call) {
  try {
    return call();
  } catch (const ExecutionPolicyError&) {
    throw;
  } catch (const std::exception& error) {
    throw ExecutionPolicyError(core::error_message(error));
  }
}

bool is_thread_origin_of(const std::optional<std::string>& origin, std::string_view bot) {
  if (!origin) return false;
  const std::optional<teams::WorkOrigin> parsed = teams::parse_work_origin(*origin);
  return parsed && !parsed->channel && parsed->bot_id == bot;
}

}  // namespace

bool is_pending_work(const teams::WorkItem& item) {
  return item.task_state == teams::TaskState::Pending &&
         teams::bot_work_status(item, teams::WorkerSessionState{}).first ==
             teams::BotWorkStatus::Queued;
}

ExecutionSettings read_execution_settings(const std::filesystem::path& bots_root,
                                          std::string_view bot,
                                          const std::optional<std::string>& isolation_error,
                                          const ExecutionSurroundings& around) {
  ExecutionSettings settings;
  settings.mode = read_execution_mode(bots_root, bot);
  settings.isolation_error = isolation_error;
  const BotHostGrants grants = read_bot_execution_policy(bots_root, bot);
  settings.always_hosts = grants.hosts;
  const std::vector<teams::WorkItem> items = passing_failure(around.load_work_items);
  for (const teams::WorkItem& item : items) {
    if (!is_pending_work(item) || !is_thread_origin_of(item.origin, bot)) continue;
    ExecutionTask task;
    task.id = item.id;
    task.title = item.task;
    task.worktree = item.execution_worktree;
    try {
      task.host_id = passing_failure([&] { return around.resolve_host(item.execution_worktree); });
    } catch (const ExecutionPolicyError& error) {
      task.host_error = error.message();
    }
    task.access_granted =
        std::binary_search(grants.task_ids.begin(), grants.task_ids.end(), item.id);
    settings.tasks.push_back(std::move(task));
  }
  return settings;
}

void set_execution_host_grant(const std::filesystem::path& bots_root, std::string_view bot,
                              std::string_view host_id, HostGrantChange change,
                              const std::optional<std::string>& task_id,
                              const ExecutionSurroundings& around) {
  if (change == HostGrantChange::Revoke) {
    change_host_grant(bots_root, bot, host_id, change, std::nullopt);
    return;
  }
  if (host_id != kLocalHost && !passing_failure([&] { return around.host_registered(host_id); })) {
    throw ExecutionPolicyError("Select a registered host.");
  }
  if (change == HostGrantChange::Allow) {
    change_host_grant(bots_root, bot, host_id, change, std::nullopt);
    return;
  }
  if (!task_id) throw ExecutionPolicyError("Select a pending task.");
  const std::vector<teams::WorkItem> items = passing_failure(around.load_work_items);
  const auto item = std::find_if(items.begin(), items.end(), [&](const teams::WorkItem& i) {
    return i.id == *task_id && is_pending_work(i);
  });
  if (item == items.end()) throw ExecutionPolicyError("The selected task is no longer pending.");
  if (!item->origin) throw ExecutionPolicyError("This task has no source conversation.");
  if (!is_thread_origin_of(item->origin, bot)) {
    throw ExecutionPolicyError(
        "Only a task from a direct chat with this bot can use one-time host access.");
  }
  const std::string task_host =
      change == HostGrantChange::RevokeTask
          ? std::string(host_id)
          : passing_failure([&] { return around.resolve_host(item->execution_worktree); });
  change_host_grant(bots_root, bot, host_id, change,
                    HostTask{*task_id, Once{task_host, *item->origin, item->member_id,
                                            item->execution_worktree}});
}

}  // namespace vesk::desktop::bots
