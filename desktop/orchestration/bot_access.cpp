#include "desktop/orchestration/bot_access.hpp"

#include <utility>

#include "desktop/bots/registry/changes.hpp"
#include "desktop/bots/registry/error.hpp"
#include "desktop/bots/registry/execution_policy_host.hpp"
#include "desktop/bots/registry/execution_settings.hpp"
#include "desktop/bots/registry/folder.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/teams/bot_work.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::orchestration {
namespace {

// A grant is used up right after its worker's start was recorded, when its task already runs:
// the item then counts as the one the grant was given for.
bool is_just_started(const teams::WorkItem& item) {
  return !item.archived && item.task_state == teams::TaskState::Running &&
         item.dispatch_state == teams::DispatchState::Running;
}

}  // namespace

BotRegistry::BotRegistry(std::filesystem::path bots_root, std::shared_ptr<teams::TeamService> team,
                         std::shared_ptr<worktrees::RemoteCheckoutRegistry> remote)
    : bots_root_(std::move(bots_root)), team_(std::move(team)), remote_(std::move(remote)) {}

bool BotRegistry::bot_exists(const std::string& bot_id) {
  try {
    bots::existing_bot_folder(bots_root_, bot_id);
    return true;
  } catch (const bots::BotError&) {
    return false;
  }
}

std::vector<std::string> BotRegistry::granted_projects(const std::string& bot_id) {
  std::vector<std::string> ids;
  try {
    for (const bots::Grant& grant : bots::read_bot_grants(bots_root_, bot_id)) {
      ids.push_back(grant.id);
    }
  } catch (const bots::BotError&) {
    // A bot that cannot be read holds nothing.
    ids.clear();
  }
  return ids;
}

ExecutionMode BotRegistry::execution_mode(const std::string& bot_id) {
  try {
    return bots::read_execution_mode(bots_root_, bot_id);
  } catch (const bots::ExecutionPolicyError& error) {
    throw OrchestrationError::host(error.what());
  }
}

HostGrant BotRegistry::check_host_access(const std::string& caller,
                                         const std::optional<std::string>& member_id,
                                         const std::string& worktree, bool consume) {
  const std::optional<teams::WorkOrigin> origin = teams::parse_work_origin(caller);
  if (!origin) return HostGrant::NotNeeded;
  try {
    if (bots::read_execution_mode(bots_root_, origin->bot_id) == ExecutionMode::Legacy) {
      return HostGrant::NotNeeded;
    }
    const std::string member = member_id.value_or("");
    std::optional<std::string> task_id;
    if (!member.empty()) {
      const std::vector<teams::WorkItem> items =
          teams::load_bot_work_items(*team_, origin->bot_id, caller);
      for (const teams::WorkItem& item : items) {
        if (item.member_id == member && item.execution_worktree == worktree &&
            (bots::is_pending_work(item) || (consume && is_just_started(item)))) {
          task_id = item.id;
          break;
        }
      }
    }
    const std::string host = bots::resolve_worktree_host(remote_.get(), worktree);
    const bots::HostAccess access = bots::check_host_access(
        bots_root_, origin->bot_id, bots::Once{host, caller, member, worktree}, task_id, consume);
    return access == bots::HostAccess::OneTask ? HostGrant::OneTask : HostGrant::NotNeeded;
  } catch (const bots::ExecutionPolicyError& error) {
    throw OrchestrationError::host(error.what());
  } catch (const teams::TeamError& error) {
    throw OrchestrationError::host(error.what());
  }
}

void BotRegistry::wake_conversation(const std::string& origin) {
  std::function<void(const std::string&)> waker;
  {
    std::lock_guard lock(waker_mutex_);
    waker = waker_;
  }
  if (waker) waker(origin);
}

void BotRegistry::set_conversation_waker(std::function<void(const std::string&)> waker) {
  std::lock_guard lock(waker_mutex_);
  if (!waker_) waker_ = std::move(waker);
}

}  // namespace vesk::desktop::orchestration
