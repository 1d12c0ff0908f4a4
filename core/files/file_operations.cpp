#include "core/files/file_operations.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "core/files/files_error.hpp"
#include "core/files/text.hpp"
#include "core/files/worktree_path.hpp"
#include "core/text/utf8.hpp"

namespace vesk::core::files {

namespace {

bool is_dot_git(std::string_view segment) {
  return equals_ascii_case_insensitive(segment, ".git");
}

bool is_reserved_device_name(std::string_view name) {
  const std::string stem = ascii_lower(name.substr(0, name.find('.')));
  static constexpr std::array<std::string_view, 4> kPlain{"con", "prn", "aux", "nul"};
  for (auto reserved : kPlain) {
    if (stem == reserved) return true;
  }
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt"))) {
    return stem[3] >= '1' && stem[3] <= '9';
  }
  return false;
}

bool has_dot_git_segment(std::string_view folder) {
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    if (is_dot_git(folder.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

// A relative path split at its last "/" into folder part and name.
std::pair<std::string_view, std::string_view> split_relative(std::string_view relative) {
  const size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {std::string_view(), relative};
  return {relative.substr(0, slash), relative.substr(slash + 1)};
}

std::string join_relative(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return std::string(folder) + "/" + std::string(name);
}

thread_local int regular_files_only = 0;

// Own metadata of an entry that must be a plain file (not a folder, not a link; only a regular
// file under RegularFilesOnly).
void require_plain_file(const std::filesystem::path& path, std::string_view relative) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw FilesError::file_system_errno(relative, errno);
  if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode)) throw FilesError::not_a_file(relative);
  if (regular_files_only > 0 && !S_ISREG(st.st_mode)) throw FilesError::not_a_file(relative);
}

// Moves `from` to `to` without replacing an existing entry.
int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: a hard link never replaces, then the old name goes.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());
    return err;
  }
  return 0;
}

}  // namespace

RegularFilesOnly::RegularFilesOnly() {
  ++regular_files_only;
}
RegularFilesOnly::~RegularFilesOnly() {
  --regular_files_only;
}

bool is_valid_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || is_dot_git(name)) return false;
  if (name.front() == ' ') return false;
  if (name.back() == ' ' || name.back() == '.') return false;
  if (has_control_character(name)) return false;
  if (name.find_first_of("\"/\\:<>|?*") != std::string_view::npos) return false;
  return !is_reserved_device_name(name);
}

bool is_valid_new_file_name(std::string_view name) {
  return is_valid_file_name(name) && !core::text::has_hidden_name_character(name);
}

std::filesystem::path resolve_parent_folder(const std::filesystem::path& worktree,
                                            std::string_view directory) {
  const std::filesystem::path folder = resolve_worktree_path(worktree, directory);
  const std::filesystem::path root = resolve_worktree_path(worktree, "");
  if (!path_is_within(folder, root)) throw FilesError::outside_worktree(directory);
  for (const auto& component : folder.lexically_relative(root)) {
    if (is_dot_git(component.native())) throw FilesError::invalid_path(directory);
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) throw FilesError::file_system_errno(directory, errno);
  if (!S_ISDIR(st.st_mode)) throw FilesError::not_a_directory(directory);
  return folder;
}

std::string create_worktree_path_body(const std::filesystem::path& worktree,
                                      std::string_view directory, std::string_view name,
                                      bool folder) {
  if (!is_valid_new_file_name(name) || has_dot_git_segment(directory)) {
    throw FilesError::invalid_path(name);
  }
  const std::filesystem::path target =
      resolve_parent_folder(worktree, directory) / std::string(name);
  if (folder) {
    if (::mkdir(target.c_str(), 0777) != 0) throw FilesError::file_system_errno(name, errno);
  } else {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) throw FilesError::file_system_errno(name, errno);
    ::close(fd);
  }
  return join_relative(directory, name);
}

std::string rename_worktree_file_body(const std::filesystem::path& worktree,
                                      std::string_view relative, std::string_view name) {
  const auto [folder_part, old_name] = split_relative(relative);
  if (!is_valid_file_name(old_name) || !is_valid_new_file_name(name) ||
      has_dot_git_segment(folder_part)) {
    throw FilesError::invalid_path(relative);
  }
  if (name == old_name) return std::string(relative);
  const std::filesystem::path folder = resolve_parent_folder(worktree, folder_part);
  const std::filesystem::path source = folder / std::string(old_name);
  const std::filesystem::path destination = folder / std::string(name);
  require_plain_file(source, relative);
  if (int err = rename_no_replace(source, destination)) {
    throw FilesError::file_system_errno(relative, err);
  }
  return join_relative(folder_part, name);
}

void delete_worktree_file_body(const std::filesystem::path& worktree, std::string_view relative) {
  const auto [folder_part, name] = split_relative(relative);
  if (!is_valid_file_name(name) || has_dot_git_segment(folder_part)) {
    throw FilesError::invalid_path(relative);
  }
  const std::filesystem::path target =
      resolve_parent_folder(worktree, folder_part) / std::string(name);
  // A link is removed itself (unlink never follows it); folders are never deleted here.
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) throw FilesError::file_system_errno(relative, errno);
  if (S_ISDIR(st.st_mode)) throw FilesError::not_a_file(relative);
  if (regular_files_only > 0 && !S_ISREG(st.st_mode)) throw FilesError::not_a_file(relative);
  if (::unlink(target.c_str()) != 0) throw FilesError::file_system_errno(relative, errno);
}

}  // namespace vesk::core::files
