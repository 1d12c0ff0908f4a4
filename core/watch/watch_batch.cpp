#include "core/watch/watch_batch.hpp"

#include "core/files/worktree_path.hpp"
#include "core/fs/lossy_utf8.hpp"

namespace vesk::core::watch {

void classify_worktree_path(WatchBatch& batch, const std::filesystem::path& worktree,
                            const std::optional<GitPlaces>& git,
                            const std::filesystem::path& changed) {
  if (git && (files::path_is_within(changed, git->git_dir) ||
              files::path_is_within(changed, git->common_dir))) {
    if (changed == git->git_dir / "index" || changed == git->git_dir / "HEAD" ||
        changed == git->git_dir / "logs" / "HEAD" || changed == git->common_dir / "packed-refs" ||
        (git->head_ref && changed == *git->head_ref)) {
      batch.git_state_moved = true;
    }
    if (changed == git->common_dir / "info" / "exclude") batch.ignore_rules_changed = true;
    return;
  }
  if (!files::path_is_within(changed, worktree)) return;
  const std::filesystem::path relative = changed.lexically_relative(worktree);
  std::vector<std::string> components;
  for (const auto& part : relative) {
    if (part == ".") continue;
    if (part == ".git") return;
    components.push_back(fs::to_lossy_utf8(part.native()));
  }
  if (!components.empty() && components.back() == ".gitignore") batch.ignore_rules_changed = true;
  std::string folder;
  for (size_t i = 0; i + 1 < components.size(); ++i) {
    if (i > 0) folder += '/';
    folder += components[i];
  }
  batch.folders.insert(std::move(folder));
}

WorktreeWatchReport finish_watch_batch(const WatchBatch& batch, std::string_view path) {
  WorktreeWatchReport report;
  report.path = std::string(path);
  report.git = batch.git_state_moved;
  if (batch.folders.size() > kReportFolderLimit || batch.ignore_rules_changed || batch.overflow) {
    report.everything = true;
  } else {
    report.directories.assign(batch.folders.begin(), batch.folders.end());
  }
  return report;
}

}  // namespace vesk::core::watch
