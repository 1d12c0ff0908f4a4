#include "server/path_guard.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/files/files_error.hpp"

namespace vesk::server {
namespace {

[[noreturn]] void refuse(std::string_view relative) {
  throw core::files::FilesError::invalid_path(relative);
}

// The components of a path the way the platform splits it: empty parts and inner "." dropped.
std::vector<std::string_view> split(std::string_view relative) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    parts.push_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool is_git_name(std::string_view name) {
  if (name.size() != 4) return false;
  const char* git = ".git";
  for (size_t i = 0; i < 4; ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != git[i]) return false;
  }
  return true;
}

// The descriptor of `relative` beneath `root_fd`, never through a link; -1 with errno set.
int open_beneath(int root_fd, const std::string& relative) {
  open_how how{};
  how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, root_fd, relative.c_str(), &how, sizeof how));
}

// A file whose bytes are also those of another name, which may lie outside the worktree.
bool has_other_links(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink != 1;
}

bool is_refused_entry(const struct stat& st) {
  return S_ISLNK(st.st_mode) || has_other_links(st);
}

enum class Walk { Passed, Refused, Unavailable };

// The walk with openat2: each prefix of the path resolved beneath the root, no link allowed on
// the way. Unavailable when the kernel or a seccomp filter refuses the call itself.
Walk walk_resolving(int root_fd, std::string_view relative) {
  std::string prefix;
  for (std::string_view part : split(relative)) {
    if (part.empty() || part == ".") continue;
    if (!prefix.empty()) prefix.push_back('/');
    prefix.append(part);
    const int fd = open_beneath(root_fd, prefix);
    if (fd < 0) {
      switch (errno) {
        case ELOOP:
        case EXDEV:
          return Walk::Refused;
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case ENAMETOOLONG:
          continue;  // no status to read: the shared code answers for the entry
        default:
          return Walk::Unavailable;  // ENOSYS before Linux 5.6, EPERM under seccomp, ...
      }
    }
    struct stat st {};
    const bool read = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (read && is_refused_entry(st)) return Walk::Refused;
  }
  return Walk::Passed;
}

// The walk without openat2: one component at a time, each opened beneath its folder's own
// descriptor without following it, so a link is seen as itself and never passed through.
Walk walk_by_handles(int root_fd, std::string_view relative) {
  int folder = ::dup(root_fd);
  if (folder < 0) return Walk::Passed;
  for (std::string_view part : split(relative)) {
    if (part.empty() || part == ".") continue;
    const int fd = ::openat(folder, std::string(part).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    if (fd < 0) return Walk::Passed;  // nothing below an entry without a status has one
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return Walk::Passed;
    }
    if (is_refused_entry(st)) {
      ::close(fd);
      return Walk::Refused;
    }
    folder = fd;
  }
  ::close(folder);
  return Walk::Passed;
}

Walk walk_beneath(int root_fd, std::string_view relative) {
  const Walk walk = walk_resolving(root_fd, relative);
  return walk == Walk::Unavailable ? walk_by_handles(root_fd, relative) : walk;
}

}  // namespace

void check_relative_path(std::string_view relative) {
  if (relative.size() > kMaxRelativePath) refuse(relative);
  if (relative.find('\0') != std::string_view::npos ||
      relative.find('\\') != std::string_view::npos) {
    refuse(relative);
  }
  if (relative.empty()) return;
  if (relative.front() == '/') refuse(relative);
  const std::vector<std::string_view> parts = split(relative);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) continue;
    if (part == ".") {
      if (i == 0) refuse(relative);  // a leading "." is a current-folder component
      continue;
    }
    if (part == ".." || is_git_name(part)) refuse(relative);
  }
}

void check_worktree_path(std::string_view root, std::string_view relative) {
  check_relative_path(relative);
  const int root_fd = ::open(std::string(root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return;  // the shared code reports a root it cannot open
  const Walk walk = walk_beneath(root_fd, relative);
  ::close(root_fd);
  if (walk == Walk::Refused) refuse(relative);
}

void check_single_link(std::string_view root, std::string_view relative) {
  check_relative_path(relative);
  if (relative.empty()) return;
  const int root_fd = ::open(std::string(root).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root_fd < 0) return;  // the shared code reports a root it cannot open
  struct stat st {};
  const bool read =
      ::fstatat(root_fd, std::string(relative).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(root_fd);
  if (read && has_other_links(st)) refuse(relative);
}

}  // namespace vesk::server
