// The scans of linked folders' directories, reused for less than 5 seconds so that frequent
// listings do not rescan large trees. One entry per directory (paths compared component by
// component); a path that is not a directory is kept as having no scan for the same time.
//
// The lock is held for a whole scan made through the cache, so such scans never overlap. Take it
// after the workspace's change lock and never together with the database lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "desktop/workspace/linked_folder_scan.hpp"

namespace vesk::desktop::workspace {

using SharedScan = std::shared_ptr<const LinkedScan>;

class LinkedScanCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `clock` tells the time entries are made and judged by (tests move it by hand).
  explicit LinkedScanCache(Clock clock = &std::chrono::steady_clock::now);

  // The scan of `directory`: the cached one when made at most 4 whole seconds ago (unless
  // `force`), else a fresh one, which replaces the entry. None when it is not a directory.
  SharedScan scan(const std::filesystem::path& directory, bool force);

  // Removes the entry of `directory`; whether there was one and what it held.
  struct Removed {
    bool found = false;
    SharedScan scan;
  };
  Removed remove(const std::filesystem::path& directory);

 private:
  struct Entry {
    SharedScan scan;
    std::chrono::steady_clock::time_point made;
  };
  // Paths as their components, so that "a/b/" and "a//b" name the same entry.
  static std::filesystem::path key(const std::filesystem::path& directory);

  Clock clock_;
  std::mutex mutex_;
  std::map<std::filesystem::path, Entry> entries_;
};

}  // namespace vesk::desktop::workspace
