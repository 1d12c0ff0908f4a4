#include "desktop/config/home_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vesk::desktop::config {

std::optional<std::filesystem::path> user_home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::filesystem::path home_dir_from_env(const std::filesystem::path& user_home) {
  if (const char* home = std::getenv("VESK_HOME"); home != nullptr && *home != '\0')
    return std::filesystem::path(home);
  return user_home / ".vesk";
}

std::filesystem::path config_file_path(const std::filesystem::path& home) {
  return home / "config.json";
}

}  // namespace vesk::desktop::config
