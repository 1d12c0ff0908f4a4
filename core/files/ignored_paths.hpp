// Asking git which worktree paths it ignores.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vesk::core::files {

// The paths of `paths` (relative, "/" after a folder, none after a link) that git ignores in
// `worktree`, asked through one `git check-ignore --stdin` call. Git refuses a whole call for
// one path it cannot answer (one beyond a link, say); the others are then asked again in
// halves, so such a path is only left unmarked itself. Any other failure (git missing, not a
// repository) gives the empty set: ignore marks are a hint, never a reason to fail.
std::set<std::string> ignored_paths(const std::filesystem::path& worktree,
                                    const std::vector<std::string>& paths);

}  // namespace vesk::core::files
