// What the worktree operations need of the workspace: the app database (base refs), the
// known-worktree registry, how a project is found by id, and the "worktrees.directory" setting.
// An app-wide state object made at start-up.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/ipc/ipc_error.hpp"
#include "desktop/persistence/app_database.hpp"
#include "desktop/persistence/app_database_error.hpp"
#include "desktop/persistence/project_records.hpp"
#include "desktop/worktrees/known_worktrees.hpp"

namespace vesk::desktop::worktrees {

struct WorktreeService {
  std::shared_ptr<persistence::AppDatabase> db;
  std::shared_ptr<KnownWorktrees> known;
  // The project with that id; throws AppError ("repository not found: {}", or storage).
  std::function<persistence::Repo(const std::string& repo_id)> find_repo;
  // The "worktrees.directory" setting as it is now, expanded against the home; none when unset.
  std::function<std::optional<std::filesystem::path>()> worktree_folder;
};

// Finds stored projects in the database.
std::function<persistence::Repo(const std::string&)> stored_repo_lookup(
    std::shared_ptr<persistence::AppDatabase> db);

// Runs a database step, turning its failure into the app error of kind storage, its message
// preceded by `context` ("" for none).
template <class Body>
auto with_storage_error(std::string_view context, Body&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const persistence::AppDatabaseError& e) {
    throw ipc::AppError(ipc::IpcErrorKind::Storage, std::string(context) + e.what());
  }
}

}  // namespace vesk::desktop::worktrees
