#include "desktop/usage/probe_folder.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/fs/private_folder.hpp"
#include "desktop/usage/probe_process.hpp"

namespace vesk::desktop::usage {

namespace {

[[noreturn]] void fail(int error) { throw ProbeFailure(std::system_category().message(error)); }

// Closes a descriptor when the scope ends.
struct OwnedFd {
  int fd;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string temporary_name() {
  unsigned char bytes[6];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) fail(errno);
  std::string name = "." + std::string(kClaudeProbeSettingsName) + ".tmp-";
  char hex[3];
  for (unsigned char b : bytes) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    name += hex;
  }
  return name;
}

}  // namespace

std::filesystem::path usage_folder_in(const std::filesystem::path& home) {
  return home / std::string(kUsageFolderName);
}

void write_claude_probe_settings(const std::filesystem::path& usage_folder) {
  try {
    core::fs::create_private_folders(usage_folder);
  } catch (const std::system_error& e) {
    fail(e.code().value());
  }
  OwnedFd folder{::open(usage_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (folder.fd < 0) fail(errno);
  struct stat st{};
  if (::fstat(folder.fd, &st) != 0) fail(errno);
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    throw ProbeFailure("the folder " + usage_folder.string() +
                       " is open to other users or belongs to another user");
  }
  std::string name;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    name = temporary_name();
    fd = ::openat(folder.fd, name.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && (errno != EEXIST || attempt > 8)) fail(errno);
  }
  OwnedFd file{fd};
  auto give_up = [&](int error) {
    ::unlinkat(folder.fd, name.c_str(), 0);
    fail(error);
  };
  size_t written = 0;
  while (written < kClaudeProbeSettings.size()) {
    ssize_t n = ::write(file.fd, kClaudeProbeSettings.data() + written,
                        kClaudeProbeSettings.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      give_up(errno);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(file.fd) != 0) give_up(errno);
  // rename replaces the name itself: a link left at the target is replaced, never followed.
  if (::renameat(folder.fd, name.c_str(), folder.fd, std::string(kClaudeProbeSettingsName).c_str()) !=
      0) {
    give_up(errno);
  }
}

}  // namespace vesk::desktop::usage
