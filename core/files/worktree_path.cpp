#include "core/files/worktree_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "core/files/files_error.hpp"
#include "core/fs/lossy_utf8.hpp"

namespace vesk::core::files {


namespace {

// realpath(3); returns the errno on failure.
int canonical_path(const std::filesystem::path& path, std::filesystem::path& out) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return errno;
  out = std::filesystem::path(resolved.get());
  return 0;
}

}  // namespace

std::vector<std::string> relative_components(std::string_view relative) {
  if (relative.find('\\') != std::string_view::npos ||
      relative.find('\0') != std::string_view::npos) {
    throw FilesError::invalid_path(relative);
  }
  if (!relative.empty() && relative.front() == '/') throw FilesError::invalid_path(relative);
  std::vector<std::string> parts;
  size_t start = 0;
  bool first = true;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part == "..") throw FilesError::invalid_path(relative);
    // A "." that opens the path is a component of its own; anywhere else it is dropped.
    if (part == "." && first) throw FilesError::invalid_path(relative);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    first = false;
    start = end + 1;
  }
  return parts;
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

namespace {

// The canonical path of `parts` joined to the canonical worktree; errors name `relative`.
std::filesystem::path resolve_components(const std::filesystem::path& worktree,
                                         const std::vector<std::string>& parts, size_t count,
                                         std::string_view relative) {
  std::filesystem::path root;
  if (int err = canonical_path(worktree, root)) {
    throw FilesError::file_system_errno(fs::to_lossy_utf8(worktree.native()), err);
  }
  std::filesystem::path joined = root;
  for (size_t i = 0; i < count; ++i) joined /= parts[i];
  std::filesystem::path resolved;
  if (int err = canonical_path(joined, resolved)) {
    if (err == ENOENT) throw FilesError::path_not_found(relative);
    throw FilesError::file_system_errno(relative, err);
  }
  if (!path_is_within(resolved, root)) throw FilesError::outside_worktree(relative);
  return resolved;
}

}  // namespace

std::filesystem::path resolve_worktree_path(const std::filesystem::path& worktree,
                                            std::string_view relative) {
  const std::vector<std::string> parts = relative_components(relative);
  return resolve_components(worktree, parts, parts.size(), relative);
}

std::filesystem::path resolve_worktree_entry(const std::filesystem::path& worktree,
                                             std::string_view relative) {
  const std::vector<std::string> parts = relative_components(relative);
  if (parts.empty()) return resolve_components(worktree, parts, 0, relative);
  const std::filesystem::path entry =
      resolve_components(worktree, parts, parts.size() - 1, relative) / parts.back();
  struct stat own{};
  if (::lstat(entry.c_str(), &own) != 0) {
    if (errno == ENOENT) throw FilesError::path_not_found(relative);
    throw FilesError::file_system_errno(relative, errno);
  }
  return entry;
}

}  // namespace vesk::core::files
