// The scan of a linked folder's directory for git repositories: which directories lead to a
// repository, and which repositories there are, in depth-first order with siblings sorted by the
// bytes of their names. It never fails; trouble ends up in `truncated` or `unreadable`.
//
// Limits: directories up to 7 levels below the scanned one are listed (a candidate 8 levels below
// sets `truncated`), at most 20,000 directories are listed and at most 2,000 repositories kept.
// Hidden directories (".name"), "node_modules", "target", "venv", "__pycache__" and the
// repositories themselves are never entered, and symbolic links are never followed; only the
// `.git` test of a directory follows a link.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "desktop/persistence/linked_folder_entries.hpp"

namespace vesk::desktop::workspace {

using persistence::ScanEntry;

struct LinkedScan {
  std::vector<ScanEntry> folders;  // directories that lead to at least one repository
  std::vector<ScanEntry> repos;
  bool truncated = false;   // a limit stopped the scan early
  bool unreadable = false;  // a directory or one of its entries could not be read
};

inline constexpr int kMaxScanDepth = 8;
inline constexpr std::size_t kMaxScanDirectories = 20'000;
inline constexpr std::size_t kMaxScanRepos = 2'000;

LinkedScan scan_linked_folder(const std::filesystem::path& directory);

}  // namespace vesk::desktop::workspace
