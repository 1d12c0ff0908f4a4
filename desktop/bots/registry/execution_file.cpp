#include "desktop/bots/registry/execution_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace vesk::desktop::bots {
namespace {

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  int fd_;
};

[[noreturn]] void fail(int error) {
  throw std::system_error(error, std::generic_category());
}

}  // namespace

std::optional<std::string> read_execution_file(const std::filesystem::path& path,
                                               size_t max_bytes) {
  // Non-blocking, so that a planted FIFO is refused below rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    if (errno == ELOOP) throw ExecutionFileRefused();
    fail(errno);
  }
  const OpenFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<uint64_t>(st.st_size) > max_bytes) {
    throw ExecutionFileRefused();
  }
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // The file grew after it was measured.
    if (text.size() > max_bytes) throw ExecutionFileRefused();
  }
  return text;
}

}  // namespace vesk::desktop::bots
