#include "desktop/bots/registry/execution_policy.hpp"

#include <algorithm>
#include <system_error>

#include "core/error/whole_text.hpp"
#include "core/fs/atomic_write.hpp"
#include "core/fs/private_folder.hpp"
#include "desktop/bots/registry/execution_file.hpp"
#include "desktop/bots/registry/execution_policy_lock.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::bots {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNoDir = "The execution policy directory is unavailable.";
constexpr const char* kNotRegular = "Execution policy is not a regular file of the expected size.";
constexpr const char* kInvalid = "The execution policy is invalid.";
constexpr const char* kTooLarge = "The execution policy is too large.";
constexpr const char* kLegacyMode = "Select Worktree only before assigning a host exception.";
constexpr const char* kNoTask = "Choose a pending task.";
constexpr const char* kOtherHost = "That task runs on a different host.";
constexpr const char* kTooMany = "Too many host permissions for this bot.";
constexpr const char* kNotDirectChat =
    "Host access is only available from the owner's direct bot chat.";
constexpr const char* kNotIsolated =
    "This agent terminal is not isolated to the worktree. Use the task command tool for isolated "
    "local commands, or have the owner grant access to this exact host.";
constexpr const char* kGrantGone =
    "The one-task host grant expired or changed. Ask the owner to update it.";

fs::path policy_dir(const fs::path& bots_root) {
  const std::optional<fs::path> dir = execution_policy_dir(bots_root);
  if (!dir) throw ExecutionPolicyError(kNoDir);
  return *dir;
}

std::string read_policy_text(const fs::path& path) {
  std::optional<std::string> text;
  try {
    text = read_execution_file(path, kExecutionPolicyMaxBytes);
  } catch (const ExecutionFileRefused&) {
    throw ExecutionPolicyError(kNotRegular);
  } catch (const std::system_error& error) {
    throw ExecutionPolicyError("Cannot read execution policy: " + error.code().message());
  }
  if (!text) return {};
  // An existing empty file is no policy object.
  if (text->empty()) throw ExecutionPolicyError(kInvalid);
  return std::move(*text);
}

void save(const fs::path& dir, const ExecutionPolicyFile& file) {
  const std::string text = core::json::to_string(file);
  if (text.size() > kExecutionPolicyMaxBytes) throw ExecutionPolicyError(kTooLarge);
  try {
    core::fs::create_private_folders(dir);
    core::fs::write_file_atomically(dir / kExecutionPolicyName, text, 0600);
  } catch (const std::system_error& error) {
    throw ExecutionPolicyError(std::string("Cannot save execution policy: ") +
                               core::error_message(error));
  }
}

// Runs `change` on the loaded file under the policy lock and saves the result when it returns
// true; a failure leaves the file as it was.
template <class Change>
void change_file(const fs::path& bots_root, Change&& change) {
  const fs::path dir = policy_dir(bots_root);
  std::optional<ExecutionPolicyLock> lock;
  try {
    lock.emplace(dir);
  } catch (const std::system_error& error) {
    throw ExecutionPolicyError(std::string("Cannot save execution policy: ") +
                               core::error_message(error));
  }
  ExecutionPolicyFile file = load_execution_policy_file(bots_root);
  if (change(file)) save(dir, file);
}

size_t permission_count(const BotPolicy& policy) {
  return policy.hosts.size() + policy.once.size();
}

}  // namespace

ExecutionPolicyFile load_execution_policy_file(const fs::path& bots_root) {
  const std::string text = read_policy_text(policy_dir(bots_root) / kExecutionPolicyName);
  if (text.empty()) return {};
  ExecutionPolicyFile file;
  try {
    file = core::json::from_str<ExecutionPolicyFile>(text);
  } catch (const core::json::Error&) {
    throw ExecutionPolicyError(kInvalid);
  }
  for (auto& [bot, policy] : file) {
    std::sort(policy.hosts.begin(), policy.hosts.end());
    policy.hosts.erase(std::unique(policy.hosts.begin(), policy.hosts.end()), policy.hosts.end());
  }
  return file;
}

BotPolicy bot_policy_of(const ExecutionPolicyFile& file, std::string_view bot) {
  const auto found = file.find(std::string(bot));
  return found == file.end() ? BotPolicy{} : found->second;
}

ExecutionMode read_execution_mode(const fs::path& bots_root, std::string_view bot) {
  return bot_policy_of(load_execution_policy_file(bots_root), bot).mode;
}

BotHostGrants read_bot_execution_policy(const fs::path& bots_root, std::string_view bot) {
  BotPolicy policy = bot_policy_of(load_execution_policy_file(bots_root), bot);
  BotHostGrants grants{std::move(policy.hosts), {}};
  for (const auto& [task, grant] : policy.once) grants.task_ids.push_back(task);
  return grants;
}

void remove_execution_policy(const fs::path& bots_root, std::string_view bot) {
  change_file(bots_root,
              [&](ExecutionPolicyFile& file) { return file.erase(std::string(bot)) > 0; });
}

bool remove_reset_execution_policy(const fs::path& bots_root, std::string_view bot) {
  bool removed = false;
  change_file(bots_root, [&](ExecutionPolicyFile& file) {
    const auto entry = file.find(std::string(bot));
    removed = entry != file.end() && entry->second == BotPolicy{};
    if (removed) file.erase(entry);
    return removed;
  });
  return removed;
}

bool reset_execution_policy(const fs::path& bots_root, std::string_view bot) {
  bool made = false;
  change_file(bots_root, [&](ExecutionPolicyFile& file) {
    made = file.insert_or_assign(std::string(bot), BotPolicy{}).second;
    return true;
  });
  return made;
}

void write_execution_mode(const fs::path& bots_root, std::string_view bot, ExecutionMode mode) {
  change_file(bots_root, [&](ExecutionPolicyFile& file) {
    BotPolicy& policy = file.try_emplace(std::string(bot)).first->second;
    if (policy.mode != mode) policy = BotPolicy{mode, {}, {}};
    return true;
  });
}

void change_host_grant(const fs::path& bots_root, std::string_view bot, std::string_view host,
                       HostGrantChange change, const std::optional<HostTask>& task) {
  change_file(bots_root, [&](ExecutionPolicyFile& file) {
    BotPolicy& policy = file.try_emplace(std::string(bot)).first->second;
    if (policy.mode != ExecutionMode::Worktree) throw ExecutionPolicyError(kLegacyMode);
    const size_t before = permission_count(policy);
    const std::string host_id(host);
    const auto known = std::lower_bound(policy.hosts.begin(), policy.hosts.end(), host_id);
    const bool listed = known != policy.hosts.end() && *known == host_id;
    switch (change) {
      case HostGrantChange::Allow:
        if (!listed) policy.hosts.insert(known, host_id);
        break;
      case HostGrantChange::Revoke:
        if (listed) policy.hosts.erase(known);
        std::erase_if(policy.once, [&](const auto& entry) { return entry.second.host == host_id; });
        break;
      case HostGrantChange::AllowTask:
      case HostGrantChange::RevokeTask:
        if (!task) throw ExecutionPolicyError(kNoTask);
        if (task->grant.host != host_id) throw ExecutionPolicyError(kOtherHost);
        if (change == HostGrantChange::AllowTask) {
          policy.once.insert_or_assign(task->id, task->grant);
        } else {
          policy.once.erase(task->id);
        }
        break;
    }
    // A policy that holds more already (written by hand) may still shrink.
    const size_t after = permission_count(policy);
    if (after > kMaxHostPermissions && after > before) throw ExecutionPolicyError(kTooMany);
    return true;
  });
}

HostAccess check_host_access(const fs::path& bots_root, std::string_view bot, const Once& request,
                             const std::optional<std::string>& task_id, bool consume) {
  const BotPolicy policy = bot_policy_of(load_execution_policy_file(bots_root), bot);
  if (policy.mode == ExecutionMode::Legacy) return HostAccess::Unrestricted;
  const std::optional<teams::WorkOrigin> origin = teams::parse_work_origin(request.origin);
  if (!origin || origin->channel || origin->bot_id != bot) {
    throw ExecutionPolicyError(kNotDirectChat);
  }
  if (std::binary_search(policy.hosts.begin(), policy.hosts.end(), request.host)) {
    return HostAccess::AlwaysAllowed;
  }
  const auto applies = [&](const BotPolicy& p) {
    if (!task_id) return false;
    const auto grant = p.once.find(*task_id);
    return grant != p.once.end() && grant->second == request;
  };
  if (!applies(policy)) throw ExecutionPolicyError(kNotIsolated);
  if (consume) {
    change_file(bots_root, [&](ExecutionPolicyFile& file) {
      const auto entry = file.find(std::string(bot));
      if (entry == file.end() || entry->second.mode != ExecutionMode::Worktree ||
          !applies(entry->second)) {
        throw ExecutionPolicyError(kGrantGone);
      }
      entry->second.once.erase(*task_id);
      return true;
    });
  }
  return HostAccess::OneTask;
}

}  // namespace vesk::desktop::bots
