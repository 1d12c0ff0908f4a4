#include "desktop/workspace/linked_folder_scan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "core/fs/lossy_utf8.hpp"

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;
namespace {

// Names of build and tool folders that never hold a project worth listing.
bool is_skipped_name(std::string_view name) {
  return name == "node_modules" || name == "target" || name == "venv" || name == "__pycache__";
}

enum class GitEntry { None, Directory, Other };

// The kind of `name/.git` under the directory `dir_fd`, links followed; a link that leads
// nowhere still counts as an entry.
GitEntry git_entry(int dir_fd, const std::string& name) {
  const std::string git = name + "/.git";
  struct stat info {};
  if (::fstatat(dir_fd, git.c_str(), &info, 0) == 0) {
    return S_ISDIR(info.st_mode) ? GitEntry::Directory : GitEntry::Other;
  }
  if (::fstatat(dir_fd, git.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return GitEntry::Other;
  return GitEntry::None;
}

class Scanner {
 public:
  LinkedScan run(const fs::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    scan(fd, directory, 0);
    for (const Candidate& candidate : candidates_) {
      if (candidate.leads_to_repo) result_.folders.push_back(candidate.entry);
    }
    return std::move(result_);
  }

 private:
  struct Candidate {
    ScanEntry entry;
    bool leads_to_repo = false;
  };

  // Scans the directory open as `fd` (or that failed to open: -1) and closes it. True when it led
  // to a repository.
  bool scan(int fd, const fs::path& directory, int depth) {
    if (depth >= kMaxScanDepth || listed_ >= kMaxScanDirectories) {
      result_.truncated = true;
      if (fd >= 0) ::close(fd);
      return false;
    }
    ++listed_;
    DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (listing == nullptr) {
      if (fd >= 0) ::close(fd);
      result_.unreadable = true;
      return false;
    }
    std::vector<std::string> names = directory_names(listing);
    // By the names as text (a byte that is no UTF-8 reads as U+FFFD), then by the names as they
    // are, which orders the paths of one directory.
    std::vector<std::pair<std::string, std::string>> sorted;
    sorted.reserve(names.size());
    for (std::string& name : names)
      sorted.emplace_back(core::fs::to_lossy_utf8(name), std::move(name));
    std::sort(sorted.begin(), sorted.end());

    const int dir_fd = ::dirfd(listing);
    bool led_to_repo = false;
    for (const auto& [text, name] : sorted) {
      if (name.front() == '.') continue;
      if (result_.repos.size() >= kMaxScanRepos) {
        result_.truncated = true;
        break;
      }
      fs::path path = directory / name;
      const GitEntry git = git_entry(dir_fd, name);
      if (git == GitEntry::Directory) {
        result_.repos.push_back(ScanEntry{std::move(path), directory});
        led_to_repo = true;
        continue;
      }
      if (git == GitEntry::Other || is_skipped_name(name)) continue;
      const size_t index = candidates_.size();
      candidates_.push_back(Candidate{ScanEntry{path, directory}, false});
      const int child =
          ::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (scan(child, path, depth + 1)) {
        candidates_[index].leads_to_repo = true;
        led_to_repo = true;
      }
    }
    ::closedir(listing);
    return led_to_repo;
  }

  // The names of the directories listed, links not followed; an entry that cannot be read marks
  // the scan unreadable and is passed over.
  std::vector<std::string> directory_names(DIR* listing) {
    std::vector<std::string> names;
    const int dir_fd = ::dirfd(listing);
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(listing);
      if (entry == nullptr) {
        if (errno != 0) result_.unreadable = true;
        break;
      }
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
          result_.unreadable = true;
          continue;
        }
        type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_DIR) names.emplace_back(name);
    }
    return names;
  }

  LinkedScan result_;
  std::vector<Candidate> candidates_;
  size_t listed_ = 0;
};

}  // namespace

LinkedScan scan_linked_folder(const fs::path& directory) {
  return Scanner().run(directory);
}

}  // namespace vesk::desktop::workspace
