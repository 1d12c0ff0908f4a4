#include "desktop/bots/engines/active_turns.hpp"

namespace vesk::desktop::bots {

StopFlag ActiveTurns::begin(const std::string& key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  turns_[key] = flag;
  return flag;
}

bool ActiveTurns::stop(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto found = turns_.find(key);
  if (found == turns_.end()) return false;
  found->second->store(true);
  return true;
}

bool ActiveTurns::is_active(const std::string& key, const StopFlag& flag) const {
  std::lock_guard lock(mutex_);
  const auto found = turns_.find(key);
  return found != turns_.end() && found->second == flag && !flag->load();
}

void ActiveTurns::end(const std::string& key, const StopFlag& flag) {
  std::lock_guard lock(mutex_);
  const auto found = turns_.find(key);
  if (found != turns_.end() && found->second == flag) turns_.erase(found);
}

}  // namespace vesk::desktop::bots
