#include "desktop/app/home.hpp"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace vesk::desktop::app {
namespace fs = std::filesystem;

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
