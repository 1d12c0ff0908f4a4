#include "desktop/pull_request/pull_request_review_commands.hpp"

#include "core/pull_request/pull_request_actions.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/pull_request/gh_error_kinds.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_removal.hpp"
#include "desktop/worktrees/worktree_routing.hpp"

namespace vesk::desktop::pull_request {
namespace {

namespace op = rpc::operation;
namespace pr = core::pull_request;
using ipc::State;
using workspace::WorkspaceService;
using worktrees::run_worktree_operation;

// Removes a worktree whose pull request GitHub reports merged, handing the merged head to the
// removal so that a branch still at that commit goes even after a squash or rebase merge.
core::git::RemoveWorktreeResult clean_up_merged_worktree(WorkspaceService& service,
                                                         const std::string& repo_id,
                                                         const std::string& worktree_path) {
  const std::optional<pr::PullRequest> found =
      run_worktree_operation(service, worktree_path, op::Pr{});
  // Only a full commit id may reach git as the merged head.
  if (!found || found->state != pr::PullRequestState::Merged ||
      !pr::is_full_commit_id(found->head_sha)) {
    throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, "the pull request is not merged");
  }
  if (worktrees::is_ssh_worktree_path(worktree_path)) {
    return worktrees::remove_ssh_worktree(service, worktree_path, false, found->head_sha);
  }
  return worktrees::remove_project_worktree(service, repo_id, worktree_path, false,
                                            found->head_sha);
}

}  // namespace

void register_pull_request_review_commands(ipc::CommandTable& table) {
  table.add(
      "get_pull_request_discussion", {"workspace", "worktree_path", "number"},
      " The pull request's comments, reviews and review threads.",
      [](State<WorkspaceService> workspace, const std::string& worktree_path, uint32_t number) {
        return with_gh_kinds([&] {
          return run_worktree_operation(*workspace, worktree_path, op::PrDiscussion{number});
        });
      });
  table.add(
      "get_pull_request_files", {"workspace", "worktree_path", "number", "head", "page"},
      " One page of the changed files, for the head commit the caller shows.",
      [](State<WorkspaceService> workspace, const std::string& worktree_path, uint32_t number,
         const std::string& head, uint32_t page) {
        return with_gh_kinds([&] {
          return run_worktree_operation(*workspace, worktree_path, op::PrFiles{number, head, page});
        });
      });
  table.add("get_check_log", {"workspace", "worktree_path", "details_url", "failed_only"},
            " The Actions log of the check behind `detailsUrl`; only its failed steps with "
            "`failedOnly`.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& details_url, bool failed_only) {
              return with_gh_kinds([&] {
                return run_worktree_operation(*workspace, worktree_path,
                                              op::CheckLog{details_url, failed_only});
              });
            });
  table.add("comment_on_pull_request", {"workspace", "worktree_path", "number", "body"},
            " Posts a comment on the pull request's conversation.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path, uint32_t number,
               const std::string& body) {
              with_gh_kinds([&] {
                run_worktree_operation(*workspace, worktree_path, op::PrComment{number, body});
              });
            });
  table.add("reply_to_review_thread", {"workspace", "worktree_path", "thread_id", "body"},
            " Replies in a review thread.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& thread_id, const std::string& body) {
              with_gh_kinds([&] {
                run_worktree_operation(*workspace, worktree_path, op::Reply{thread_id, body});
              });
            });
  table.add("resolve_review_thread", {"workspace", "worktree_path", "thread_id", "resolved"},
            " Resolves the review thread, or opens it again with `resolved` false.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& thread_id, bool resolved) {
              with_gh_kinds([&] {
                run_worktree_operation(*workspace, worktree_path, op::Resolve{thread_id, resolved});
              });
            });
  table.add("clean_up_merged_worktree", {"workspace", "repo_id", "worktree_path"},
            " Removes a worktree whose pull request was merged, with its branch when it is at "
            "the merged head.",
            [](State<WorkspaceService> workspace, const std::string& repo_id,
               const std::string& worktree_path) {
              return clean_up_merged_worktree(*workspace, repo_id, worktree_path);
            });
}

}  // namespace vesk::desktop::pull_request
