#include "desktop/pull_request/pull_request_commands.hpp"

#include "core/agents/draft_preferences.hpp"
#include "core/pull_request/github_remote.hpp"
#include "core/pull_request/pull_request_actions.hpp"
#include "core/pull_request/run_gh.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/ipc/ipc_error.hpp"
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

// The refusals of a GitHub remote that the front end tells apart; other failures pass unchanged.
template <class F>
auto with_remote_kinds(F&& body) {
  try {
    return body();
  } catch (const pr::GhError& e) {
    switch (e.kind()) {
      case pr::GhError::Kind::InvalidName:
        throw ipc::AppError(ipc::IpcErrorKind::InvalidRepoName, e.what());
      case pr::GhError::Kind::RepositoryExists:
        throw ipc::AppError(ipc::IpcErrorKind::RemoteNameTaken, e.what());
      case pr::GhError::Kind::RemoteExists:
        throw ipc::AppError(ipc::IpcErrorKind::RemoteAlreadyExists, e.what());
      default:
        throw;
    }
  }
}

// Removes a worktree whose pull request GitHub reports merged, handing the merged head to the
// removal so that a branch still at that commit goes even after a squash or rebase merge.
core::git::RemoveWorktreeResult clean_up_merged_worktree(WorkspaceService& service,
                                                         const std::string& repo_id,
                                                         const std::string& worktree_path) {
  const std::optional<pr::PullRequest> found =
      run_worktree_operation(service.known_worktrees, worktree_path, op::Pr{});
  // Only a full commit id may reach git as the merged head.
  if (!found || found->state != pr::PullRequestState::Merged ||
      !pr::is_full_commit_id(found->head_sha)) {
    throw ipc::AppError(ipc::IpcErrorKind::ChangeRefused, "the pull request is not merged");
  }
  return worktrees::remove_project_worktree(service, repo_id, worktree_path, false,
                                            found->head_sha);
}

}  // namespace

void register_pull_request_commands(ipc::CommandTable& table) {
  table.add("get_pull_request", {"workspace", "worktree_path"},
            " The pull request of the worktree's branch; `null` when it has none.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return run_worktree_operation(workspace->known_worktrees, worktree_path, op::Pr{});
            });
  table.add("get_pull_request_form", {"workspace", "worktree_path"},
            " What the creation form starts from.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return run_worktree_operation(workspace->known_worktrees, worktree_path, op::PrForm{});
            });
  table.add("create_pull_request", {"workspace", "worktree_path", "request"},
            " Checks the request, pushes the branch when needed and creates the pull request.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const pr::CreatePullRequestRequest& request) {
              return run_worktree_operation(workspace->known_worktrees, worktree_path,
                                            op::CreatePr{request});
            });
  table.add("draft_pull_request_text", {"workspace", "store", "worktree_path", "base"},
            " A title and description for the branch against `base`, written by an agent.",
            [](State<WorkspaceService> workspace, State<config::ConfigStore> store,
               const std::string& worktree_path, const std::string& base) {
              // The settings are read once, before the drafting starts.
              const config::GitConfig git = store->current_config().git;
              const op::DraftPr request{
                  base, git.commit_message_agent,
                  core::agents::commit_style_text(git.commit_message_style,
                                                  git.commit_message_instructions)};
              return run_worktree_operation(workspace->known_worktrees, worktree_path, request);
            });
  table.add("create_github_remote", {"workspace", "worktree_path", "request"},
            " Creates a GitHub repository and makes it the remote `origin`.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const pr::CreateRemoteRequest& request) {
              with_remote_kinds([&] {
                return run_worktree_operation(workspace->known_worktrees, worktree_path,
                                              op::CreateGithubRemote{request});
              });
            });
  table.add("get_github_account", {"workspace", "worktree_path"},
            " The account gh is signed in with; this machine's without `worktreePath`.",
            [](State<WorkspaceService> workspace, const std::optional<std::string>& worktree_path) {
              if (!worktree_path) return pr::read_github_account();
              return run_worktree_operation(workspace->known_worktrees, *worktree_path,
                                            op::GithubAccount{});
            });
  table.add("get_merge_methods", {"workspace", "worktree_path"},
            " The merge methods the repository allows.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return run_worktree_operation(workspace->known_worktrees, worktree_path,
                                            op::MergeMethods{});
            });
  table.add("run_pull_request_action",
            {"workspace", "worktree_path", "number", "action", "expected_head"},
            " Runs the action; a merge only while the head is still `expectedHead`.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               uint32_t number, const pr::PullRequestAction& action,
               const std::optional<std::string>& expected_head) {
              run_worktree_operation(workspace->known_worktrees, worktree_path,
                                     op::PrAction{number, action, expected_head});
            });
  table.add("get_pull_request_discussion", {"workspace", "worktree_path", "number"},
            " The pull request's comments, reviews and review threads.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               uint32_t number) {
              return run_worktree_operation(workspace->known_worktrees, worktree_path,
                                            op::PrDiscussion{number});
            });
  table.add("get_pull_request_files", {"workspace", "worktree_path", "number", "head", "page"},
            " One page of the changed files, for the head commit the caller shows.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               uint32_t number, const std::string& head, uint32_t page) {
              return run_worktree_operation(workspace->known_worktrees, worktree_path,
                                            op::PrFiles{number, head, page});
            });
  table.add("get_check_log", {"workspace", "worktree_path", "details_url", "failed_only"},
            " The Actions log of the check behind `detailsUrl`; only its failed steps with "
            "`failedOnly`.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& details_url, bool failed_only) {
              return run_worktree_operation(workspace->known_worktrees, worktree_path,
                                            op::CheckLog{details_url, failed_only});
            });
  table.add("comment_on_pull_request", {"workspace", "worktree_path", "number", "body"},
            " Posts a comment on the pull request's conversation.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               uint32_t number, const std::string& body) {
              run_worktree_operation(workspace->known_worktrees, worktree_path,
                                     op::PrComment{number, body});
            });
  table.add("reply_to_review_thread", {"workspace", "worktree_path", "thread_id", "body"},
            " Replies in a review thread.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& thread_id, const std::string& body) {
              run_worktree_operation(workspace->known_worktrees, worktree_path,
                                     op::Reply{thread_id, body});
            });
  table.add("resolve_review_thread", {"workspace", "worktree_path", "thread_id", "resolved"},
            " Resolves the review thread, or opens it again with `resolved` false.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& thread_id, bool resolved) {
              run_worktree_operation(workspace->known_worktrees, worktree_path,
                                     op::Resolve{thread_id, resolved});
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
