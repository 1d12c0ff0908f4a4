#include "desktop/bots/registry/execution_policy_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/fs/private_folder.hpp"

namespace vesk::desktop::bots {
namespace {

std::mutex& process_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<std::filesystem::path> execution_policy_dir(const std::filesystem::path& bots_root) {
  const std::filesystem::path dir = bots_root.parent_path();
  if (dir.empty() || dir == bots_root) return std::nullopt;
  return dir;
}

ExecutionPolicyLock::ExecutionPolicyLock(const std::filesystem::path& policy_dir)
    : held_(process_lock()) {
  core::fs::create_private_folders(policy_dir);
  const std::filesystem::path path = policy_dir / kExecutionPolicyLockName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), path.string());
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd_);
    throw std::system_error(EPERM, std::generic_category(), path.string());
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), path.string());
  }
}

ExecutionPolicyLock::~ExecutionPolicyLock() {
  // Closing the descriptor releases the flock.
  ::close(fd_);
}

}  // namespace vesk::desktop::bots
