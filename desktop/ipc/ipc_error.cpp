#include "desktop/ipc/ipc_error.hpp"

#include <algorithm>
#include <array>

namespace vesk::desktop::ipc {
using K = IpcErrorKind;

AppError AppError::not_a_git_repo(const std::filesystem::path& path) {
  return {K::NotAGitRepo, path.string() + " is not inside a git repository"};
}
AppError AppError::bare_repo() {
  return {K::BareRepo, "bare repositories are not supported"};
}
AppError AppError::repo_not_found(const std::string& repo) {
  return {K::RepoNotFound, "repository not found: " + repo};
}
AppError AppError::worktree_not_found(const std::string& worktree) {
  return {K::WorktreeNotFound, "worktree not found: " + worktree};
}
AppError AppError::invalid_name(const std::string& name) {
  return {K::InvalidName, "invalid name: " + name};
}
AppError AppError::invalid_commit(std::string text) {
  return {K::InvalidCommit, std::move(text)};
}
AppError AppError::already_exists(const std::string& what) {
  return {K::AlreadyExists, what + " already exists"};
}
AppError AppError::worktree_has_changes() {
  return {K::WorktreeHasChanges, "the worktree has uncommitted changes"};
}
AppError AppError::main_worktree() {
  return {K::CannotRemoveMainWorktree, "the main worktree cannot be removed"};
}
AppError AppError::folder_not_found(const std::string& folder) {
  return {K::FolderNotFound, "folder not found: " + folder};
}
AppError AppError::folder_cycle() {
  return {K::FolderCycle, "a folder cannot be moved into itself or into one of its own folders"};
}
AppError AppError::folder_depth() {
  return {K::FolderDepth, "workspaces can contain only one level of groups"};
}
AppError AppError::location_not_found(const std::filesystem::path& path) {
  return {K::PathNotFound, "location not found: " + path.string()};
}
AppError AppError::location_not_a_folder(const std::filesystem::path& path) {
  return {K::NotADirectory, "location is not a folder: " + path.string()};
}
AppError AppError::location_not_absolute(const std::filesystem::path& path) {
  return {K::InvalidPath, "location is not an absolute path: " + path.string()};
}
AppError AppError::folder_not_created(const std::filesystem::path& path, std::error_code error) {
  return {K::FileSystem, "could not create " + path.string() + ": " + error.message()};
}
AppError AppError::invalid_link() {
  return {K::InvalidLink, "only https links can be opened"};
}
AppError AppError::link_with_bidirectional_control() {
  return {K::InvalidLink, "links with bidirectional controls cannot be opened"};
}
AppError AppError::push_unavailable(std::string text) {
  return {K::PushUnavailable, std::move(text)};
}
AppError AppError::change_refused(std::string text) {
  return {K::ChangeRefused, std::move(text)};
}
AppError AppError::link_not_opened(const std::string& io_error) {
  return {K::FileSystem, "could not open the link: " + io_error};
}
AppError AppError::background_task(const std::string& failure) {
  return {K::Internal, "background task failed: " + failure};
}

IpcError to_ipc_error(const AppError& error) {
  return IpcError{error.kind(), error.message()};
}

IpcError to_ipc_error(const core::Failure& failure) {
  // Every failure kind is spelled like an IpcErrorKind; the table is built once, by name.
  static const std::array<IpcErrorKind, core::kFailureKindCount> kinds = [] {
    std::array<IpcErrorKind, core::kFailureKindCount> table{};
    const auto& ipc_names = json::describe<IpcErrorKind>().names;
    for (int f = 0; f < core::kFailureKindCount; ++f) {
      const std::string_view name = core::failure_kind_name(static_cast<core::FailureKind>(f));
      const auto found = std::find(ipc_names.begin(), ipc_names.end(), name);
      if (found == ipc_names.end()) {
        throw std::logic_error("failure kind " + std::string(name) + " has no IpcErrorKind");
      }
      table[f] = static_cast<IpcErrorKind>(found - ipc_names.begin());
    }
    return table;
  }();
  return IpcError{kinds[static_cast<size_t>(failure.kind)], failure.message};
}

json::Value ipc_error_to_rejection(const IpcError& error) {
  try {
    return json::to_value(error);
  } catch (const json::Error& e) {
    return json::Value(e.message());
  }
}

}  // namespace vesk::desktop::ipc
