#include "core/fs/scratch_folder.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "core/fs/private_folder.hpp"

namespace vesk::core::fs {

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> user_home() {
  if (auto home = non_empty_env("HOME")) return std::filesystem::path(*home);
  const long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::optional<std::filesystem::path> program_home_folder() {
  if (auto home = non_empty_env("VESK_HOME")) return std::filesystem::path(*home);
  if (auto home = user_home()) return *home / ".vesk";
  return std::nullopt;
}

ScratchFolder::ScratchFolder(std::string_view purpose) {
  const auto home = program_home_folder();
  if (!home) {
    throw std::system_error(ENOENT, std::generic_category(), "no home folder for scratch files");
  }
  const std::filesystem::path scratch = *home / "scratch";
  create_private_folders(scratch);
  std::string pattern = (scratch / (std::string(purpose) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {  // mode 0700
    throw std::system_error(errno, std::generic_category(), "could not create " + pattern);
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;  // a folder that cannot be removed is left; nothing else can be done
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vesk::core::fs
