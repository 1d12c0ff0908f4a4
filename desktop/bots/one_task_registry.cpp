#include "desktop/bots/one_task_registry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

constexpr const char* kInvalid = "The one-task worker registry is invalid.";

class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<std::string> read_one_task_registry(const std::filesystem::path& bots_root) {
  const std::filesystem::path policy = bots_root.parent_path();
  if (policy.empty() || policy == bots_root) {
    throw OneTaskRegistryError("The execution policy directory is unavailable.");
  }
  const std::filesystem::path path = policy / kOneTaskRegistryName;
  // Non-blocking, so that a planted FIFO is refused below rather than waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ELOOP) throw OneTaskRegistryError(kInvalid);
    throw OneTaskRegistryError(std::strerror(errno));
  }
  const OpenFile file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw OneTaskRegistryError(std::strerror(errno));
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      static_cast<uint64_t>(st.st_size) > kOneTaskRegistryMaxBytes) {
    throw OneTaskRegistryError(kInvalid);
  }
  std::string text;
  char buffer[16384];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw OneTaskRegistryError(std::strerror(errno));
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kOneTaskRegistryMaxBytes) throw OneTaskRegistryError(kInvalid);
  }
  std::vector<std::string> ids;
  try {
    const core::json::Value value = core::json::parse(text);
    if (!value.is_array()) throw OneTaskRegistryError(kInvalid);
    for (const core::json::Value& item : value.as_array()) {
      if (!item.is_string()) throw OneTaskRegistryError(kInvalid);
      if (std::find(ids.begin(), ids.end(), item.as_string()) == ids.end()) {
        ids.push_back(item.as_string());
      }
    }
  } catch (const OneTaskRegistryError&) {
    throw;
  } catch (const std::exception&) {
    throw OneTaskRegistryError(kInvalid);
  }
  return ids;
}

}  // namespace vesk::desktop::bots
