#include "desktop/bots/registry/new_bot_policy.hpp"

#include <exception>
#include <utility>

#include "desktop/bots/registry/execution_policy.hpp"

namespace vesk::desktop::bots {

ExecutionPolicyOfNewBots::ExecutionPolicyOfNewBots(std::filesystem::path bots_root)
    : root_(std::move(bots_root)) {}

void ExecutionPolicyOfNewBots::reset(const std::string& id) {
  const bool made = reset_execution_policy(root_, id);
  std::lock_guard lock(mutex_);
  if (made) made_.insert(id);
}

void ExecutionPolicyOfNewBots::remove(const std::string& id) {
  {
    std::lock_guard lock(mutex_);
    // An entry that was there before the reset belongs to someone else: a concurrent creation
    // of the same requested bot, or a bot deleted earlier under this id.
    if (made_.erase(id) == 0) return;
  }
  try {
    remove_reset_execution_policy(root_, id);
  } catch (const std::exception&) {
  }
}

}  // namespace vesk::desktop::bots
