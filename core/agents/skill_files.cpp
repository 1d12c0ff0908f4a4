#include "core/agents/skill_files.hpp"

#include "core/agents/config_files.hpp"

namespace vesk::core::agents {

// Through a unique temporary file and a rename: readers never see a half-written SKILL.md, and two
// writers at once (an install and a bot's run folder) cannot truncate each other's text.
void write_skill_file(const std::filesystem::path& skills_dir, std::string_view text) {
  replace_config_file(skills_dir / "vesk" / "SKILL.md", text);
}

void remove_skill_folder(const std::filesystem::path& skills_dir) {
  std::filesystem::remove_all(skills_dir / "vesk");
}

}  // namespace vesk::core::agents
