#include "desktop/orchestration/one_task_workers.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/fs/atomic_write.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/registry/execution_policy_lock.hpp"
#include "desktop/bots/registry/one_task_registry.hpp"
#include "desktop/orchestration/orchestration_error.hpp"

namespace vesk::desktop::orchestration {

void record_one_task_worker(const std::filesystem::path& bots_root, const std::string& session_id,
                            bool add) {
  const std::optional<std::filesystem::path> dir = bots::execution_policy_dir(bots_root);
  if (!dir) throw OrchestrationError::host("The execution policy directory is unavailable.");
  std::optional<bots::ExecutionPolicyLock> lock;
  try {
    lock.emplace(*dir);
  } catch (const std::system_error& error) {
    throw OrchestrationError::host(error.what());
  }
  std::vector<std::string> ids;
  try {
    ids = bots::read_one_task_registry(bots_root);
  } catch (const bots::OneTaskRegistryError& error) {
    throw OrchestrationError::host(error.what());
  }
  const auto found = std::find(ids.begin(), ids.end(), session_id);
  if (add == (found != ids.end())) return;
  if (add) {
    ids.push_back(session_id);
  } else {
    ids.erase(found);
  }
  // The file holds the ids in byte order.
  std::sort(ids.begin(), ids.end());
  core::json::Array list;
  for (const std::string& id : ids) list.emplace_back(id);
  const std::string text = core::json::to_string(core::json::Value(std::move(list)));
  if (text.size() > bots::kOneTaskRegistryMaxBytes) {
    throw OrchestrationError::host("Too many one-task workers are recorded.");
  }
  try {
    core::fs::write_file_atomically(*dir / bots::kOneTaskRegistryName, text, 0600);
  } catch (const std::system_error& error) {
    throw OrchestrationError::host(error.what());
  }
}

}  // namespace vesk::desktop::orchestration
