#include "desktop/pull_request/pull_request_commands.hpp"

#include "core/agents/draft_preferences.hpp"
#include "core/pull_request/github_remote.hpp"
#include "core/pull_request/pull_request_actions.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/pull_request/gh_error_kinds.hpp"
#include "desktop/pull_request/pull_request_review_commands.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_routing.hpp"

namespace vesk::desktop::pull_request {
namespace {

namespace op = rpc::operation;
namespace pr = core::pull_request;
using ipc::State;
using workspace::WorkspaceService;
using worktrees::run_worktree_operation;

}  // namespace

void register_pull_request_commands(ipc::CommandTable& table) {
  table.add("get_pull_request", {"workspace", "worktree_path"},
            " The pull request of the worktree's branch; `null` when it has none.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return run_worktree_operation(*workspace, worktree_path, op::Pr{});
            });
  table.add("get_pull_request_form", {"workspace", "worktree_path"},
            " What the creation form starts from.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return run_worktree_operation(*workspace, worktree_path, op::PrForm{});
            });
  table.add("create_pull_request", {"workspace", "worktree_path", "request"},
            " Checks the request, pushes the branch when needed and creates the pull request.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const pr::CreatePullRequestRequest& request) {
              return run_worktree_operation(*workspace, worktree_path, op::CreatePr{request});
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
              return run_worktree_operation(*workspace, worktree_path, request);
            });
  table.add("create_github_remote", {"workspace", "worktree_path", "request"},
            " Creates a GitHub repository and makes it the remote `origin`.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const pr::CreateRemoteRequest& request) {
              with_gh_kinds([&] {
                return run_worktree_operation(*workspace, worktree_path,
                                              op::CreateGithubRemote{request});
              });
            });
  table.add("get_github_account", {"workspace", "worktree_path"},
            " The account gh is signed in with; this machine's without `worktreePath`.",
            [](State<WorkspaceService> workspace, const std::optional<std::string>& worktree_path) {
              return with_gh_kinds([&] {
                if (!worktree_path) return pr::read_github_account();
                return run_worktree_operation(*workspace, *worktree_path, op::GithubAccount{});
              });
            });
  table.add("get_merge_methods", {"workspace", "worktree_path"},
            " The merge methods the repository allows.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return with_gh_kinds([&] {
                return run_worktree_operation(*workspace, worktree_path, op::MergeMethods{});
              });
            });
  table.add(
      "run_pull_request_action",
      {"workspace", "worktree_path", "number", "action", "expected_head"},
      " Runs the action; a merge only while the head is still `expectedHead`.",
      [](State<WorkspaceService> workspace, const std::string& worktree_path, uint32_t number,
         const pr::PullRequestAction& action, const std::optional<std::string>& expected_head) {
        with_gh_kinds([&] {
          run_worktree_operation(*workspace, worktree_path,
                                 op::PrAction{number, action, expected_head});
        });
      });
  register_pull_request_review_commands(table);
}

}  // namespace vesk::desktop::pull_request
