#include "core/agents/skill_files.hpp"

#include <system_error>

#include "core/fs/atomic_write.hpp"

namespace vesk::core::agents {

std::error_code write_skill_file(const std::filesystem::path& skills_folder,
                                 std::string_view text) {
  try {
    fs::write_file_atomically(skills_folder / "vesk" / "SKILL.md", text);
  } catch (const std::system_error& e) {
    return e.code();
  }
  return {};
}

std::error_code remove_skill_folder(const std::filesystem::path& skills_folder) {
  std::error_code error;
  std::filesystem::remove_all(skills_folder / "vesk", error);
  return error;
}

std::optional<std::string> write_harness_skill(
    const std::optional<std::filesystem::path>& executable,
    const std::filesystem::path& skills_folder, const SkillProducer& produce) {
  if (!executable || executable->empty()) return "the app's executable could not be found";
  if (std::error_code error = write_skill_file(skills_folder, produce(*executable))) {
    return error.message();
  }
  return std::nullopt;
}

}  // namespace vesk::core::agents
