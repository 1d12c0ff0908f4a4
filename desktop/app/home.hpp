// Where the desktop program keeps its files: the home directory (VESK_HOME, else ~/.vesk) and the
// per-user data folder that holds the app database.
#pragma once

#include <filesystem>
#include <optional>

namespace vesk::desktop::app {

inline constexpr const char* kApplicationId = "dev.vesk.ide";

// The user's home folder: HOME when set and non-empty, else the password database's entry.
std::optional<std::filesystem::path> user_home_folder();

// VESK_HOME when set to a non-empty value (an empty one counts as unset, so files never land in
// the working folder), else <user home>/.vesk.
std::filesystem::path home_dir_from_env(const std::filesystem::path& user_home);

// ${XDG_DATA_HOME:-<user home>/.local/share}/dev.vesk.ide; a relative XDG_DATA_HOME is ignored.
std::filesystem::path app_data_folder(const std::filesystem::path& user_home);

}  // namespace vesk::desktop::app
