#include "desktop/bots/triggers/lease.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/error/whole_text.hpp"
#include "core/fs/private_folder.hpp"

namespace vesk::desktop::bots {

std::optional<TriggerLease> TriggerLease::take(const std::filesystem::path& bots_root,
                                               std::string* refusal) {
  const auto refuse = [&](std::string why) -> std::optional<TriggerLease> {
    if (refusal) *refusal = std::move(why);
    return std::nullopt;
  };
  try {
    core::fs::create_private_folders(bots_root);
  } catch (const std::system_error& error) {
    return refuse(std::string("the bot trigger lease could not be opened: ") +
                  core::error_message(error));
  }
  const std::filesystem::path path = bots_root / kTriggerLeaseName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    const int error = errno;
    return refuse("the bot trigger lease could not be opened: " + path.string() + ": " +
                  std::strerror(error));
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return refuse(kLeaseHeldElsewhere);
    return refuse("the bot trigger lease could not be locked: " + path.string() + ": " +
                  std::strerror(error));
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
