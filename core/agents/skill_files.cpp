#include "core/agents/skill_files.hpp"

#include "core/fs/atomic_write.hpp"

namespace vesk::core::agents {

// Through a unique temporary file and a rename: readers never see a half-written SKILL.md, and two
// writers at once (an install and a bot's run folder) cannot truncate each other's text.
void write_skill_file(const std::filesystem::path& skills_dir, std::string_view text) {
  const std::filesystem::path folder = skills_dir / "vesk";
  std::filesystem::create_directories(folder);
  fs::write_file_atomically(folder / "SKILL.md", text, 0644);
}

void remove_skill_folder(const std::filesystem::path& skills_dir) {
  std::filesystem::remove_all(skills_dir / "vesk");
}

}  // namespace vesk::core::agents
