// The `vesk` skill folder that each agent tool reads from its skills folder: one SKILL.md.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::core::agents {

// Creates <skills_dir>/vesk with its parents (0700) and replaces SKILL.md (0600 when new) through a
// temporary file and a rename, so readers never see half a file. Throws ConfigWriteError.
void write_skill_file(const std::filesystem::path& skills_dir, std::string_view text);

// Removes <skills_dir>/vesk with everything in it; a folder that is already gone counts as
// removed. Throws std::system_error.
void remove_skill_folder(const std::filesystem::path& skills_dir);

}  // namespace vesk::core::agents
