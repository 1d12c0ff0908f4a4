// The skill files in an agent tool's skills folder: the folder `vesk` holding `SKILL.md`.
//
// A skill is written whole through a temporary file and a rename, so a reader never sees half of
// it. The installers take a `SkillProducer` (normally `vesk_skill_content`) and call
// `write_harness_skill` after an install and at start, `remove_skill_folder` after a removal.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace vesk::core::agents {

// The skill text for the path of the program's executable.
using SkillProducer = std::function<std::string(const std::filesystem::path& executable)>;

// Writes `text` to `<skills_folder>/vesk/SKILL.md`, creating the folders with their parents.
std::error_code write_skill_file(const std::filesystem::path& skills_folder, std::string_view text);

// Removes `<skills_folder>/vesk` with everything in it; a folder already gone counts as removed.
std::error_code remove_skill_folder(const std::filesystem::path& skills_folder);

// Renders the skill for `executable` and writes it into `skills_folder`: nothing, or a failure
// text ("the app's executable could not be found" without an executable, else the system's text).
std::optional<std::string> write_harness_skill(
    const std::optional<std::filesystem::path>& executable,
    const std::filesystem::path& skills_folder, const SkillProducer& produce);

}  // namespace vesk::core::agents
