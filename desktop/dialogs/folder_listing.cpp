#include "desktop/dialogs/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/files/text.hpp"
#include "core/fs/home_folder.hpp"
#include "core/json/text.hpp"
#include "desktop/ipc/ipc_error.hpp"

namespace vesk::desktop::dialogs {
namespace {

namespace fs = std::filesystem;
using ipc::AppError;
using K = ipc::IpcErrorKind;

// The full, lexically normal path the user means; "~" stands for the home folder.
fs::path full_path(const std::string& typed, const fs::path& home) {
  fs::path path;
  if (typed.empty() || typed == "~") {
    path = home;
  } else if (typed.starts_with("~/")) {
    path = home / typed.substr(2);
  } else if (typed.starts_with("/")) {
    path = typed;
  } else {
    throw AppError(K::InvalidPath, "Type a full path that starts with / or ~.");
  }
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool is_link(const fs::path& path) {
  struct stat entry {};
  return ::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode);
}

AppError open_failure(const fs::path& path, int error) {
  const std::string shown = path.string();
  switch (error) {
    case ENOENT:
      return {K::PathNotFound, "There is no folder at " + shown + "."};
    case ENOTDIR:
    case ELOOP:
      // Opening without following answers either for a link, depending on what it names.
      if (is_link(path)) {
        return {
            K::NotADirectory,
            shown + " is a link. The chooser does not follow links; type the folder it points to."};
      }
      return {K::NotADirectory, shown + " is not a folder."};
    case EACCES:
    case EPERM:
      return {K::FileSystem, "You may not open " + shown + "."};
    default:
      return {K::FileSystem, "Could not read " + shown + ": " + std::strerror(error) + "."};
  }
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// The entry when it is a folder, or a link to one; none for anything else.
std::optional<Subfolder> folder_entry(int folder, const char* name) {
  struct stat entry {};
  if (::fstatat(folder, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISDIR(entry.st_mode)) return Subfolder{name, false};
  if (!S_ISLNK(entry.st_mode)) return std::nullopt;
  // Only what the link names is looked at, to know whether to show it; it is never opened.
  struct stat target {};
  if (::fstatat(folder, name, &target, 0) != 0 || !S_ISDIR(target.st_mode)) return std::nullopt;
  return Subfolder{name, true};
}

std::string folded(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// By name without regard to case; names that differ only in case by their bytes.
bool by_name(const Subfolder& a, const Subfolder& b) {
  const std::string x = folded(a.name);
  const std::string y = folded(b.name);
  return x != y ? x < y : a.name < b.name;
}

}  // namespace

FolderListing list_subfolders(const std::string& typed, bool show_hidden, const fs::path& home) {
  const fs::path path = full_path(typed, home);
  // No folder holds a NUL in its path; the system would open the part before it.
  if (core::files::has_nul(path.native())) throw open_failure(path, ENOENT);
  // O_NOFOLLOW: a link as the listed folder is refused rather than listed in another place.
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) throw open_failure(path, errno);
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder));
  if (!dir) {
    const int error = errno;
    ::close(folder);
    throw open_failure(path, error);
  }
  FolderListing listing;
  listing.path = path.string();
  if (path != path.root_path()) listing.parent = path.parent_path().string();
  listing.home = home.string();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) throw open_failure(path, errno);
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.front() == '.' && !show_hidden) continue;
    // A name that is not UTF-8 could not be typed back or shown as it is.
    if (!json::text::valid_utf8(name)) continue;
    if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    auto folder_found = folder_entry(::dirfd(dir.get()), entry->d_name);
    if (!folder_found) continue;
    if (listing.folders.size() == kMaxListedFolders) {
      listing.truncated = true;
      break;
    }
    listing.folders.push_back(std::move(*folder_found));
  }
  std::sort(listing.folders.begin(), listing.folders.end(), by_name);
  return listing;
}

void register_commands(ipc::CommandTable& table) {
  table.add("dialog_subfolders", {"path", "show_hidden"},
            " The folders inside one folder, for the chooser a page without a window draws.",
            [](const std::string& path, bool show_hidden) {
              const auto home = core::fs::user_home_folder();
              return list_subfolders(path, show_hidden, home ? *home : fs::path("/"));
            });
}

}  // namespace vesk::desktop::dialogs
