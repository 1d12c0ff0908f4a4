#include "core/fs/atomic_write.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs/write_all.hpp"

namespace vesk::core::fs {
namespace {

// The error carries the system's own text alone: callers put their own words before it.
[[noreturn]] void fail(int code) {
  throw std::system_error(code, std::generic_category());
}

void write_through(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                   const std::string& temporary_stem) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) fail(ec.value());
  }
  // mkostemp creates the file exclusively with mode 0600 and draws another name on a clash.
  std::string pattern =
      (parent.empty() ? std::filesystem::path(".") : parent) / (temporary_stem + "XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  const std::string temp(name.data());
  try {
    if (const int error = write_all(fd, bytes); error != 0) fail(error);
    struct stat replaced {};
    const mode_t final_mode = ::stat(path.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode)
                                  ? (replaced.st_mode & 07777)
                                  : mode;
    if (::fchmod(fd, final_mode) != 0) fail(errno);
    if (::fsync(fd) != 0) fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno);
    if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  write_through(path, bytes, mode, "." + path.filename().string() + ".tmp-");
}

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                           std::string_view temporary_stem) {
  write_through(path, bytes, mode, std::string(temporary_stem));
}

bool is_atomic_write_temporary(const std::string& file_name) {
  static constexpr std::string_view kMarker = ".tmp-";
  if (file_name.size() < 1 + 1 + kMarker.size() + 6 || file_name.front() != '.') return false;
  const size_t marker = file_name.size() - 6 - kMarker.size();
  if (file_name.compare(marker, kMarker.size(), kMarker) != 0) return false;
  for (size_t i = file_name.size() - 6; i < file_name.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(file_name[i]))) return false;
  }
  return true;
}

}  // namespace vesk::core::fs
