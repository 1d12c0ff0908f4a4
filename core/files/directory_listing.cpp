#include "core/files/directory_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <unordered_set>

#include "core/files/dir_handle.hpp"
#include "core/files/files_error.hpp"
#include "core/files/ignored_paths.hpp"
#include "core/files/text.hpp"
#include "core/files/worktree_path.hpp"
#include "core/fs/lossy_utf8.hpp"
#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"

namespace vesk::core::files {

namespace {

struct Scanned {
  FileEntry entry;
  std::string lower;  // the name's Unicode lower case, the first sort key
};

// The entries of an open folder, without ".git".
std::vector<Scanned> scan_folder(const std::filesystem::path& folder, std::string_view relative) {
  DirHandle dir(opendir(folder.c_str()));
  if (!dir) throw FilesError::file_system_errno(relative, errno);
  std::vector<Scanned> entries;
  for (;;) {
    errno = 0;
    const dirent* raw = readdir(dir.get());
    if (raw == nullptr) {
      if (errno != 0) throw FilesError::file_system_errno(relative, errno);
      break;
    }
    const std::string_view bytes(raw->d_name);
    if (bytes == "." || bytes == ".." || bytes == ".git") continue;
    const std::filesystem::path path = folder / std::string(bytes);
    unsigned char type = raw->d_type;
    if (type == DT_UNKNOWN) {
      struct stat own{};
      if (::lstat(path.c_str(), &own) != 0) throw FilesError::file_system_errno(relative, errno);
      type = S_ISLNK(own.st_mode) ? DT_LNK : S_ISDIR(own.st_mode) ? DT_DIR : DT_REG;
    }
    Scanned scanned;
    scanned.entry.name = fs::to_lossy_utf8(bytes);
    scanned.entry.symlink = type == DT_LNK;
    bool directory = type == DT_DIR;
    if (scanned.entry.symlink) {
      struct stat target{};
      directory = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    }
    scanned.entry.kind = directory ? FileKind::Directory : FileKind::File;
    scanned.lower = unicode_lower(scanned.entry.name);
    entries.push_back(std::move(scanned));
  }
  return entries;
}

std::set<std::string> split_nul(const std::string& text) {
  std::set<std::string> out;
  for (std::string_view record : git::split_nul_records(text)) {
    if (!record.empty()) out.emplace(record);
  }
  return out;
}

// Marks the entries git ignores. An ignored folder that still holds tracked files is not marked.
// `beyond_link`: the folder was reached through a link, so git sees none of its entries.
void mark_ignored(const std::filesystem::path& worktree, std::string_view relative,
                  bool beyond_link, std::vector<FileEntry>& entries) {
  if (beyond_link || entries.empty()) return;
  const std::string prefix = relative.empty() ? std::string() : std::string(relative) + "/";
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const FileEntry& entry : entries) {
    std::string path = prefix + entry.name;
    // A link is asked about as itself: "link/" would ask about what lies beyond it.
    if (entry.kind == FileKind::Directory && !entry.symlink) path += '/';
    paths.push_back(std::move(path));
  }
  const std::set<std::string> ignored = ignored_paths(worktree, paths);
  if (ignored.empty()) return;

  bool ignored_folder = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (paths[i].ends_with('/') && ignored.contains(paths[i])) ignored_folder = true;
  }
  std::set<std::string> tracked;
  if (ignored_folder) {
    try {
      git::GitCommand command(worktree);
      command.add({"ls-files", "-z", "--cached", "--"});
      command.arg(relative.empty() ? std::string(".") : std::string(relative));
      command.literal_pathspecs = true;
      tracked = split_nul(git::run_git(command));
    } catch (const git::GitError&) {
      tracked.clear();
    }
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!ignored.contains(paths[i])) continue;
    if (!paths[i].ends_with('/')) {
      entries[i].ignored = true;
      continue;
    }
    const auto next = tracked.lower_bound(paths[i]);
    entries[i].ignored = next == tracked.end() || !next->starts_with(paths[i]);
  }
}

}  // namespace

DirectoryListing list_directory_body(const std::filesystem::path& worktree,
                                     std::string_view relative) {
  const std::filesystem::path folder = resolve_worktree_path(worktree, relative);
  std::filesystem::path lexical = resolve_worktree_path(worktree, "");
  for (const std::string& part : relative_components(relative)) lexical /= part;
  struct stat st{};
  if (::stat(folder.c_str(), &st) != 0) throw FilesError::file_system_errno(relative, errno);
  if (!S_ISDIR(st.st_mode)) throw FilesError::not_a_directory(relative);

  std::vector<Scanned> scanned = scan_folder(folder, relative);
  std::stable_sort(scanned.begin(), scanned.end(), [](const Scanned& a, const Scanned& b) {
    if (a.entry.kind != b.entry.kind) return a.entry.kind == FileKind::Directory;
    if (a.lower != b.lower) return a.lower < b.lower;
    return a.entry.name < b.entry.name;
  });
  DirectoryListing listing;
  listing.truncated = scanned.size() > kListingLimit;
  if (listing.truncated) scanned.resize(kListingLimit);
  listing.entries.reserve(scanned.size());
  for (Scanned& s : scanned) listing.entries.push_back(std::move(s.entry));
  mark_ignored(worktree, relative, folder != lexical, listing.entries);
  return listing;
}

}  // namespace vesk::core::files
