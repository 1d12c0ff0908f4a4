#include "desktop/ipc/ipc_error.hpp"

#include <gtest/gtest.h>

#include <set>

namespace vesk::desktop::ipc {
namespace {

TEST(IpcError, HasFiftyEightKindsInTheirOrder) {
  std::set<std::string> names;
  for (int i = 0; i < kIpcErrorKindCount; ++i) {
    names.insert(json::to_string(static_cast<IpcErrorKind>(i)));
  }
  EXPECT_EQ(names.size(), 58u);
  EXPECT_EQ(json::to_string(IpcErrorKind::NotAGitRepo), "\"notAGitRepo\"");
  EXPECT_EQ(json::to_string(IpcErrorKind::GitHub), "\"gitHub\"");
  EXPECT_EQ(json::to_string(IpcErrorKind::BrokenConfigFile), "\"brokenConfigFile\"");
  EXPECT_EQ(json::to_string(static_cast<IpcErrorKind>(kIpcErrorKindCount - 1)), "\"internal\"");
  EXPECT_EQ(json::from_str<IpcErrorKind>("\"teamRefused\""), IpcErrorKind::TeamRefused);
}

TEST(IpcError, IsAnObjectOfKindThenMessage) {
  const IpcError error = to_ipc_error(AppError::invalid_link());
  EXPECT_EQ(json::to_string(ipc_error_to_rejection(error)),
            R"({"kind":"invalidLink","message":"only https links can be opened"})");
}

TEST(IpcError, EachFailureKindTakesTheIpcErrorKindOfItsName) {
  for (int i = 0; i < core::kFailureKindCount; ++i) {
    const auto kind = static_cast<core::FailureKind>(i);
    const IpcError error = to_ipc_error(core::Failure{kind, "m"});
    EXPECT_EQ(json::to_string(error.kind), json::to_string(kind));
    EXPECT_EQ(error.message, "m");
  }
  EXPECT_EQ(to_ipc_error(core::Failure{core::FailureKind::GitHub, ""}).kind, IpcErrorKind::GitHub);
}

TEST(AppError, EachCaseHasItsTextAndKind) {
  struct Case {
    AppError error;
    IpcErrorKind kind;
    std::string message;
  };
  using K = IpcErrorKind;
  const Case cases[] = {
      {AppError::not_a_git_repo("/w/x"), K::NotAGitRepo, "/w/x is not inside a git repository"},
      {AppError::bare_repo(), K::BareRepo, "bare repositories are not supported"},
      {AppError::repo_not_found("r1"), K::RepoNotFound, "repository not found: r1"},
      {AppError::worktree_not_found("/w"), K::WorktreeNotFound, "worktree not found: /w"},
      {AppError::invalid_name("a b"), K::InvalidName, "invalid name: a b"},
      {AppError::invalid_commit("empty summary"), K::InvalidCommit, "empty summary"},
      {AppError::already_exists("branch x"), K::AlreadyExists, "branch x already exists"},
      {AppError::worktree_has_changes(), K::WorktreeHasChanges,
       "the worktree has uncommitted changes"},
      {AppError::main_worktree(), K::CannotRemoveMainWorktree,
       "the main worktree cannot be removed"},
      {AppError::folder_not_found("f"), K::FolderNotFound, "folder not found: f"},
      {AppError::folder_cycle(), K::FolderCycle,
       "a folder cannot be moved into itself or into one of its own folders"},
      {AppError::folder_depth(), K::FolderDepth, "workspaces can contain only one level of groups"},
      {AppError::location_not_found("/p"), K::PathNotFound, "location not found: /p"},
      {AppError::location_not_a_folder("/p"), K::NotADirectory, "location is not a folder: /p"},
      {AppError::folder_not_created("/p", std::make_error_code(std::errc::permission_denied)),
       K::FileSystem, "could not create /p: Permission denied"},
      {AppError::invalid_link(), K::InvalidLink, "only https links can be opened"},
      {AppError::push_unavailable("no upstream"), K::PushUnavailable, "no upstream"},
      {AppError::change_refused("Unknown conversation"), K::ChangeRefused, "Unknown conversation"},
      {AppError::link_not_opened("No such file or directory"), K::FileSystem,
       "could not open the link: No such file or directory"},
      {AppError(K::FileChanged, "a.txt changed on disk since it was opened"), K::FileChanged,
       "a.txt changed on disk since it was opened"},
      {AppError::background_task("task 3 was cancelled"), K::Internal,
       "background task failed: task 3 was cancelled"},
  };
  for (const auto& c : cases) {
    const IpcError converted = to_ipc_error(c.error);
    EXPECT_EQ(converted.kind, c.kind) << c.message;
    EXPECT_EQ(converted.message, c.message);
  }
}

}  // namespace
}  // namespace vesk::desktop::ipc
