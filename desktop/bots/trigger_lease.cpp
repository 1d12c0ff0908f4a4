#include "desktop/bots/trigger_lease.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vesk::desktop::bots {

std::optional<TriggerLease> TriggerLease::take(const std::filesystem::path& bots_root) {
  const std::filesystem::path path = bots_root / kTriggerLeaseName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return TriggerLease(fd);
}

TriggerLease::TriggerLease(TriggerLease&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

TriggerLease& TriggerLease::operator=(TriggerLease&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

TriggerLease::~TriggerLease() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace vesk::desktop::bots
