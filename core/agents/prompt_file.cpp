#include "core/agents/prompt_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <variant>

#include "core/fs/home_folder.hpp"
#include "core/fs/private_file_folder.hpp"
#include "core/json/uuid.hpp"

namespace vesk::core::agents {
namespace {

constexpr time_t kStaleSeconds = 86'400;

// Removes, best effort, the entries of the open folder last written a day ago or earlier. Works
// relative to the folder's descriptor and never follows a link, so nothing outside the folder is
// touched; sub-folders are never removed (unlinkat without AT_REMOVEDIR refuses them).
void remove_stale_entries(int folder_fd) {
  const int listing_fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing_fd < 0) return;
  DIR* listing = ::fdopendir(listing_fd);
  if (listing == nullptr) {
    ::close(listing_fd);
    return;
  }
  const time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode)) continue;
    // A last-write time in the future is kept.
    if (info.st_mtime > now || now - info.st_mtime < kStaleSeconds) continue;
    ::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

PromptFileError PromptFileError::too_long() {
  return PromptFileError(Kind::TooLong, "the prompt is too long");
}

PromptFileError PromptFileError::io(std::string_view cause) {
  return PromptFileError(Kind::Io, "could not write the prompt file: " + std::string(cause));
}

std::filesystem::path prompt_folder() {
  const auto home = core::fs::program_home_folder();
  if (!home) throw PromptFileError::io("no home folder is known");
  return *home / "prompts";
}

std::filesystem::path write_prompt_file(std::string_view prompt) {
  if (prompt.size() > kMaxPromptBytes) throw PromptFileError::too_long();
  return write_prompt_file_in(prompt_folder(), prompt);
}

std::filesystem::path write_prompt_file_in(const std::filesystem::path& folder,
                                           std::string_view prompt) {
  if (prompt.size() > kMaxPromptBytes) throw PromptFileError::too_long();
  auto opened = core::fs::PrivateFileFolder::open(folder);
  if (const auto* problem = std::get_if<std::string>(&opened)) {
    throw PromptFileError::io(*problem);
  }
  const auto& prompts = std::get<core::fs::PrivateFileFolder>(opened);
  remove_stale_entries(prompts.fd());
  const std::string name = "prompt-" + json::Uuid::v4().to_string() + ".md";
  if (auto problem = prompts.write_new_file(name, prompt)) throw PromptFileError::io(*problem);
  return folder / name;
}

}  // namespace vesk::core::agents
