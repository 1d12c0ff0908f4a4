#include "core/agents/hook_install_status.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/agents/config_files.hpp"
#include "core/files/files_error.hpp"
#include "core/fs/lossy_utf8.hpp"

namespace vesk::core::agents {

HookInstallError HookInstallError::missing_executable() {
  return {Kind::MissingExecutable, "could not find the Vesk executable to write the hook command"};
}

HookInstallError HookInstallError::unreadable_config(const std::filesystem::path& path) {
  return {Kind::UnreadableConfig,
          path_text(path) + " is not a config file Vesk can read, so it was left unchanged"};
}

HookInstallError HookInstallError::update_failed(const std::filesystem::path& path,
                                                 std::string_view error) {
  return {Kind::UpdateFailed, "could not update " + path_text(path) + ": " + std::string(error)};
}

std::string path_text(const std::filesystem::path& path) { return fs::to_lossy_utf8(path.native()); }

std::optional<std::string> read_optional_config(const std::filesystem::path& path) {
  auto text = read_optional_bytes(path);
  if (text && !fs::is_valid_utf8(*text)) {
    throw HookInstallError::update_failed(path, "stream did not contain valid UTF-8");
  }
  return text;
}

std::optional<std::string> read_optional_bytes(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw HookInstallError::update_failed(path, files::os_error_text(errno));
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw HookInstallError::update_failed(path, files::os_error_text(err));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

void write_config(const std::filesystem::path& path, std::string_view bytes) {
  try {
    replace_config_file(path, bytes);
  } catch (const ConfigWriteError& e) {
    throw HookInstallError::update_failed(path, e.os_error());
  }
}

std::optional<std::string> join_detail(const std::vector<std::string>& sentences) {
  if (sentences.empty()) return std::nullopt;
  std::string out;
  for (const auto& s : sentences) {
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

}  // namespace vesk::core::agents
