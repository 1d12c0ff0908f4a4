#include "core/changes/path_check.hpp"

#include "core/changes/change_error.hpp"
#include "core/files/worktree_path.hpp"

namespace vesk::core::changes {

void check_relative_path(const std::filesystem::path& worktree, std::string_view relative) {
  try {
    files::resolve_worktree_entry(worktree, relative);
  } catch (const files::FilesError& e) {
    if (e.kind() == files::FilesError::Kind::PathNotFound) return;
    throw ChangeError::from_files(e);
  }
}

}  // namespace vesk::core::changes
