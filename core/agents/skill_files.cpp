#include "core/agents/skill_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/fs/write_all.hpp"

namespace vesk::core::agents {

void write_skill_file(const std::filesystem::path& skills_dir, std::string_view text) {
  const std::filesystem::path folder = skills_dir / "vesk";
  std::filesystem::create_directories(folder);
  const std::filesystem::path temp = folder / "SKILL.md.tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), temp.string());
  if (const int err = fs::write_all(fd, text); err != 0) {
    ::close(fd);
    throw std::system_error(err, std::generic_category(), temp.string());
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), temp.string());
  std::filesystem::rename(temp, folder / "SKILL.md");
}

void remove_skill_folder(const std::filesystem::path& skills_dir) {
  std::filesystem::remove_all(skills_dir / "vesk");
}

}  // namespace vesk::core::agents
