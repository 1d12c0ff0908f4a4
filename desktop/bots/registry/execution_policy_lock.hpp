// The policy lock: held over every read-modify-write of the two execution files beside the bots
// root (the execution policy and the one-task worker registry). A process-wide mutex keeps this
// process's threads apart, and an exclusive flock on `<home>/bot-execution-policy.lock` keeps
// two processes of the same user apart, so neither loses the other's change.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

namespace vesk::desktop::bots {

inline constexpr const char* kExecutionPolicyLockName = "bot-execution-policy.lock";

// The folder of the execution files: the parent of the bots root; none when it has no parent.
std::optional<std::filesystem::path> execution_policy_dir(const std::filesystem::path& bots_root);

class ExecutionPolicyLock {
 public:
  // Creates `policy_dir` 0700 when missing and the lock file 0600 (never through a link), then
  // waits for both locks. Throws std::system_error when the lock file cannot be opened or locked.
  explicit ExecutionPolicyLock(const std::filesystem::path& policy_dir);
  ~ExecutionPolicyLock();
  ExecutionPolicyLock(const ExecutionPolicyLock&) = delete;
  ExecutionPolicyLock& operator=(const ExecutionPolicyLock&) = delete;

 private:
  std::unique_lock<std::mutex> held_;
  int fd_ = -1;
};

}  // namespace vesk::desktop::bots
