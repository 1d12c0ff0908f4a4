// Where the desktop program keeps its files: the home directory (VESK_HOME, else ~/.vesk) and the
// per-user data folder that holds the app database.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::desktop::app {

inline constexpr const char* kApplicationId = "dev.vesk.ide";

// The variable's value when it is set and not empty.
std::optional<std::string> non_empty_env(const char* name);

// The user's home folder: HOME when set and non-empty, else the password database's entry.
std::optional<std::filesystem::path> user_home_folder();

// VESK_HOME when set to a non-empty value (an empty one counts as unset, so files never land in
// the working folder), else <user home>/.vesk.
std::filesystem::path home_dir_from_env(const std::filesystem::path& user_home);

// ${XDG_DATA_HOME:-<user home>/.local/share}/dev.vesk.ide; a relative XDG_DATA_HOME is ignored.
std::filesystem::path app_data_folder(const std::filesystem::path& user_home);

// The program's own file for relaunches: the AppImage file when this process runs from inside
// that AppImage's mount (APPIMAGE names an existing file and the reported path lies under APPDIR),
// otherwise the reported path unchanged.
std::optional<std::filesystem::path> current_executable(
    const std::optional<std::filesystem::path>& reported);

}  // namespace vesk::desktop::app
