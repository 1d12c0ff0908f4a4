#include "core/fs/atomic_write.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs/write_all.hpp"

namespace vesk::core::fs {
namespace {

[[noreturn]] void fail(int code, const std::string& what) {
  throw std::system_error(code, std::generic_category(), what);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) fail(ec.value(), "create " + parent.string());
  }
  // mkostemp creates the file exclusively with mode 0600 and draws another name on a clash.
  std::string pattern = (parent.empty() ? std::filesystem::path(".") : parent) /
                        ("." + path.filename().string() + ".tmp-XXXXXX");
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) fail(errno, "create a temporary file beside " + path.string());
  const std::string temp(name.data());
  try {
    if (const int error = write_all(fd, bytes); error != 0) fail(error, "write " + temp);
    if (::fchmod(fd, mode) != 0) fail(errno, "chmod " + temp);
    if (::fsync(fd) != 0) fail(errno, "fsync " + temp);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail(errno, "close " + temp);
    if (::rename(temp.c_str(), path.c_str()) != 0)
      fail(errno, "rename " + temp + " to " + path.string());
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

}  // namespace vesk::core::fs
