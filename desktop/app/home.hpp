// Where the desktop program keeps its files: the home directory (VESK_HOME, else ~/.vesk) and the
// per-user data folder that holds the app database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/fs/home_folder.hpp"

namespace vesk::desktop::app {

inline constexpr const char* kApplicationId = "dev.vesk.ide";

using core::fs::home_dir_from_env;
using core::fs::non_empty_env;
using core::fs::user_home_folder;

// ${XDG_DATA_HOME:-<user home>/.local/share}/dev.vesk.ide; a relative XDG_DATA_HOME is ignored.
std::filesystem::path app_data_folder(const std::filesystem::path& user_home);

// The program's own file for relaunches: the AppImage file when this process runs from inside
// that AppImage's mount (APPIMAGE names an existing file and the reported path lies under APPDIR),
// otherwise the reported path unchanged.
std::optional<std::filesystem::path> current_executable(
    const std::optional<std::filesystem::path>& reported);

}  // namespace vesk::desktop::app
