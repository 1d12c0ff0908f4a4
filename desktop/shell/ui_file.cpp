#include "desktop/shell/ui_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {

std::filesystem::path ui_file_path(const std::filesystem::path& home) { return home / "ui.json"; }

void write_ui_file(const std::filesystem::path& home, const UiFile& file) {
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  const std::filesystem::path target = ui_file_path(home);
  std::string temporary = (home / ".ui.json.XXXXXX").string();
  int fd = mkstemp(temporary.data());  // created 0600
  if (fd < 0) throw_errno("Could not create a temporary file in " + home.string());
  const std::string text = json::to_string_pretty(file) + "\n";
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      errno = saved;
      throw_errno("Could not write " + temporary);
    }
    written += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temporary.c_str());
    throw_errno("Could not write " + temporary);
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    throw_errno("Could not write " + target.string());
  }
}

void remove_ui_file(const std::filesystem::path& home) {
  std::error_code ignored;
  std::filesystem::remove(ui_file_path(home), ignored);
}

}  // namespace vesk::desktop::shell
