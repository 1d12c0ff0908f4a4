#include "desktop/shell/ui_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "core/fs/private_folder.hpp"
#include "desktop/shell/error.hpp"

namespace vesk::desktop::shell {
namespace {

// The temporary file's name: this and six random letters or digits.
constexpr std::string_view kTemporaryPrefix = ".ui.json.";

}  // namespace

std::filesystem::path ui_file_path(const std::filesystem::path& home) { return home / "ui.json"; }

void write_ui_file(const std::filesystem::path& home, const UiFile& file) {
  try {
    core::fs::create_private_folders(home);
  } catch (const std::system_error& e) {
    throw ShellError(ShellErrorKind::Io, "Could not create " + home.string() + ": " + e.code().message());
  }
  const std::filesystem::path target = ui_file_path(home);
  std::string temporary = (home / (std::string(kTemporaryPrefix) + "XXXXXX")).string();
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

bool is_ui_file_temporary(std::string_view file_name) {
  if (file_name.size() != kTemporaryPrefix.size() + 6 || !file_name.starts_with(kTemporaryPrefix)) return false;
  return std::all_of(file_name.begin() + kTemporaryPrefix.size(), file_name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

void remove_ui_file(const std::filesystem::path& home) {
  std::error_code ignored;
  std::filesystem::remove(ui_file_path(home), ignored);
}

}  // namespace vesk::desktop::shell
