#include "desktop/worktrees/worktree_service.hpp"

#include "desktop/persistence/project_tables.hpp"

namespace vesk::desktop::worktrees {

std::function<persistence::Repo(const std::string&)> stored_repo_lookup(
    std::shared_ptr<persistence::AppDatabase> db) {
  return [db = std::move(db)](const std::string& repo_id) {
    auto repo = with_storage_error("", [&] { return persistence::find_repo(*db, repo_id); });
    if (!repo) throw ipc::AppError::repo_not_found(repo_id);
    return *std::move(repo);
  };
}

}  // namespace vesk::desktop::worktrees
