#include "desktop/app/home.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace vesk::desktop::app {
namespace fs = std::filesystem;

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<fs::path> user_home_folder() {
  if (auto home = non_empty_env("HOME")) return fs::path(*home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return fs::path(found->pw_dir);
}

fs::path home_dir_from_env(const fs::path& user_home) {
  if (auto home = non_empty_env("VESK_HOME")) return fs::path(*home);
  return user_home / ".vesk";
}

fs::path app_data_folder(const fs::path& user_home) {
  auto data_home = non_empty_env("XDG_DATA_HOME");
  const fs::path base = data_home && fs::path(*data_home).is_absolute()
                            ? fs::path(*data_home)
                            : user_home / ".local" / "share";
  return base / kApplicationId;
}

std::optional<fs::path> current_executable(const std::optional<fs::path>& reported) {
  const auto appimage = non_empty_env("APPIMAGE");
  const auto appdir = non_empty_env("APPDIR");
  if (!appimage || !appdir || !reported) return reported;
  const fs::path dir = fs::path(*appdir).lexically_normal();
  const fs::path relative = reported->lexically_normal().lexically_relative(dir);
  const bool inside = !relative.empty() && *relative.begin() != "..";
  std::error_code ec;
  if (inside && fs::is_regular_file(*appimage, ec)) return fs::path(*appimage);
  return reported;
}

}  // namespace vesk::desktop::app
