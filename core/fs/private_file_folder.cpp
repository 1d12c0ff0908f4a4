#include "core/fs/private_file_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/fs/private_folder.hpp"
#include "core/fs/write_all.hpp"

namespace vesk::core::fs {
namespace {

constexpr std::string_view kNotOurs = PrivateFileFolder::kNotThisUsers;

}  // namespace

std::variant<PrivateFileFolder, std::string> PrivateFileFolder::open(
    const std::filesystem::path& folder) {
  try {
    create_private_folders(folder);
  } catch (const std::system_error& e) {
    if (e.code() == std::errc::not_a_directory) return std::string(kNotOurs);
    return e.code().message();
  }
  // O_NOFOLLOW: a link planted in the folder's place is refused, not followed.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP || error == ENOTDIR) return std::string(kNotOurs);
    return std::string(std::strerror(error));
  }
  PrivateFileFolder opened(folder, fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return std::string(kNotOurs);
  if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    return std::string(std::strerror(errno));
  }
  return opened;
}

PrivateFileFolder::PrivateFileFolder(PrivateFileFolder&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

PrivateFileFolder& PrivateFileFolder::operator=(PrivateFileFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

PrivateFileFolder::~PrivateFileFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> PrivateFileFolder::write_new_file(std::string_view name,
                                                             std::string_view bytes) const {
  const std::string file(name);
  const int fd =
      ::openat(fd_, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  int error = write_all(fd, bytes);
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) return std::nullopt;
  ::unlinkat(fd_, file.c_str(), 0);
  return std::string(std::strerror(error));
}

}  // namespace vesk::core::fs
