// Where the desktop program keeps its files: the home directory and the settings file in it.
#pragma once

#include <filesystem>
#include <optional>

namespace vesk::desktop::config {

// The user's home folder: `HOME` when set and not empty, else the folder the password database
// gives for the current user; nothing when neither is known.
std::optional<std::filesystem::path> user_home_folder();

// The program's home directory: `VESK_HOME` when set and not empty, else ".vesk" in the user's
// home folder. An empty `VESK_HOME` counts as unset: an empty path would put settings and
// tokens in the working folder.
std::filesystem::path home_dir_from_env(const std::filesystem::path& user_home);

// `config.json` in the home directory.
std::filesystem::path config_file_path(const std::filesystem::path& home);

}  // namespace vesk::desktop::config
