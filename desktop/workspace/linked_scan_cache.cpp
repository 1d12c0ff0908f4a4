#include "desktop/workspace/linked_scan_cache.hpp"

#include <system_error>

namespace vesk::desktop::workspace {
namespace fs = std::filesystem;

LinkedScanCache::LinkedScanCache(Clock clock) : clock_(std::move(clock)) {}

fs::path LinkedScanCache::key(const fs::path& directory) {
  fs::path joined;
  for (const fs::path& part : directory) {
    if (!part.empty()) joined /= part;
  }
  return joined;
}

SharedScan LinkedScanCache::scan(const fs::path& directory, bool force) {
  std::lock_guard lock(mutex_);
  const fs::path id = key(directory);
  const auto now = clock_();
  if (!force) {
    auto found = entries_.find(id);
    if (found != entries_.end() &&
        std::chrono::duration_cast<std::chrono::seconds>(now - found->second.made).count() <= 4) {
      return found->second.scan;
    }
  }
  std::error_code error;
  SharedScan fresh;
  if (fs::is_directory(directory, error)) {
    fresh = std::make_shared<const LinkedScan>(scan_linked_folder(directory));
  }
  entries_.insert_or_assign(id, Entry{fresh, now});
  return fresh;
}

LinkedScanCache::Removed LinkedScanCache::remove(const fs::path& directory) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(key(directory));
  if (found == entries_.end()) return {};
  Removed removed{true, std::move(found->second.scan)};
  entries_.erase(found);
  return removed;
}

}  // namespace vesk::desktop::workspace
