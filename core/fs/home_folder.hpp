// Where the program keeps its files: the user's home folder and the program's home folder within
// it (VESK_HOME, else ~/.vesk). Both programs and the core's scratch folders find it the same way.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vesk::core::fs {

// The variable's value when it is set and not empty.
std::optional<std::string> non_empty_env(const char* name);

// The user's home folder: HOME when set and non-empty, else the password database's entry.
std::optional<std::filesystem::path> user_home_folder();

// VESK_HOME when set to a non-empty value (an empty one counts as unset, so files never land in
// the working folder), else <user home>/.vesk.
std::filesystem::path home_dir_from_env(const std::filesystem::path& user_home);

// The program's home folder from the environment; none when no user home is known either.
std::optional<std::filesystem::path> program_home_folder();

}  // namespace vesk::core::fs
