#include "core/fs/home_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vesk::core::fs {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> user_home_folder() {
  if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home);
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

std::filesystem::path home_dir_from_env(const std::filesystem::path& user_home) {
  if (auto home = non_empty_env("VESK_HOME")) return std::filesystem::path(*home);
  return user_home / ".vesk";
}

std::optional<std::filesystem::path> program_home_folder() {
  if (auto home = non_empty_env("VESK_HOME")) return std::filesystem::path(*home);
  if (auto home = user_home_folder()) return *home / ".vesk";
  return std::nullopt;
}

}  // namespace vesk::core::fs
