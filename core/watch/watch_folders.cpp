#include "core/watch/watch_folders.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "core/files/dir_handle.hpp"
#include "core/fs/lossy_utf8.hpp"

namespace vesk::core::watch {

namespace {

bool is_real_folder(const std::filesystem::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string join(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

// Depth-first walk; false when the limit was passed.
bool walk(IgnoreMatcher& matcher, const std::filesystem::path& dir, const std::string& relative,
          size_t limit, std::vector<std::filesystem::path>& kept) {
  if (kept.size() >= limit) return false;
  kept.push_back(dir);
  files::DirHandle handle(opendir(dir.c_str()));
  if (!handle) return true;  // an unreadable folder is watched, its contents are not walked
  std::vector<std::string> children;
  while (const dirent* entry = readdir(handle.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || name == ".git") continue;
    const bool folder = entry->d_type == DT_DIR ||
                        (entry->d_type == DT_UNKNOWN && is_real_folder(dir / std::string(name)));
    if (folder) children.emplace_back(name);
  }
  handle.reset();
  matcher.push_folder(relative);
  for (const std::string& name : children) {
    const std::string child = join(relative, fs::to_lossy_utf8(name));
    if (matcher.ignored(child, true)) continue;
    if (!walk(matcher, dir / name, child, limit, kept)) {
      matcher.pop_folder();
      return false;
    }
  }
  matcher.pop_folder();
  return true;
}

std::filesystem::path repository_root_of(const std::filesystem::path& folder) {
  for (std::filesystem::path dir = folder;; dir = dir.parent_path()) {
    struct stat st{};
    if (::lstat((dir / ".git").c_str(), &st) == 0) return dir;
    if (dir == dir.parent_path() || dir.empty()) return folder;
  }
}

}  // namespace

WatchFolderLister::WatchFolderLister(std::filesystem::path root) : matcher_(std::move(root)) {}

std::optional<std::vector<std::filesystem::path>> WatchFolderLister::list(
    const std::filesystem::path& folder, size_t limit) {
  const std::filesystem::path relative_path = folder.lexically_relative(matcher_.root());
  std::string relative;
  std::vector<std::string> ancestors;
  if (relative_path != ".") {
    for (const auto& part : relative_path) {
      ancestors.push_back(relative);
      relative = join(relative, fs::to_lossy_utf8(part.native()));
    }
  }
  for (const std::string& ancestor : ancestors) matcher_.push_folder(ancestor);
  const bool skip = !relative.empty() && matcher_.ignored(relative, true);
  std::vector<std::filesystem::path> kept;
  const bool within = skip || walk(matcher_, folder, relative, limit, kept);
  for (size_t i = 0; i < ancestors.size(); ++i) matcher_.pop_folder();
  if (skip) return std::vector<std::filesystem::path>{};
  if (!within) return std::nullopt;
  return kept;
}

std::optional<std::vector<std::filesystem::path>> list_watch_folders(
    const std::filesystem::path& folder, size_t limit) {
  WatchFolderLister lister(repository_root_of(folder));
  return lister.list(folder, limit);
}

}  // namespace vesk::core::watch
