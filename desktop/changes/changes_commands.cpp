#include "desktop/changes/changes_commands.hpp"

#include "core/agents/draft_preferences.hpp"
#include "desktop/config/config_store.hpp"
#include "desktop/workspace/workspace_service.hpp"
#include "desktop/worktrees/worktree_routing.hpp"

namespace vesk::desktop::changes {
namespace {

namespace op = rpc::operation;
using core::changes::DiffSource;
using core::changes::PullKind;
using ipc::State;
using workspace::WorkspaceService;
using worktrees::run_worktree_operation;
using Paths = std::vector<std::string>;
using OptionalPath = std::optional<std::string>;

// The drafting agent and the instruction text of the current settings, taken once.
op::DraftCommit draft_request(const config::ConfigStore& store) {
  const config::GitConfig git = store.current_config().git;
  return op::DraftCommit{
      git.commit_message_agent,
      core::agents::commit_style_text(git.commit_message_style, git.commit_message_instructions)};
}

}  // namespace

void register_changes_commands(ipc::CommandTable& table) {
  table.add("read_file_diff",
            {"workspace", "worktree_path", "relative_path", "original_path", "source"},
            " The two sides of a changed file.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path, const OptionalPath& original_path,
               const DiffSource& source) {
              return run_worktree_operation(*workspace, worktree_path,
                                            op::Diff{relative_path, original_path, source});
            });
  table.add("stage_change", {"workspace", "worktree_path", "relative_path"},
            " Stages one changed path.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path) {
              run_worktree_operation(*workspace, worktree_path, op::Stage{{relative_path}});
            });
  table.add("stage_changes", {"workspace", "worktree_path", "relative_paths"},
            " Stages the changed paths.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const Paths& relative_paths) {
              run_worktree_operation(*workspace, worktree_path, op::Stage{relative_paths});
            });
  table.add("discard_changes", {"workspace", "worktree_path", "relative_paths"},
            " Throws away the working-tree changes of the paths: a tracked file goes back to its staged"
            " version, an untracked one is deleted; what is staged stays.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const Paths& relative_paths) {
              run_worktree_operation(*workspace, worktree_path, op::Discard{relative_paths});
            });
  table.add("unstage_change", {"workspace", "worktree_path", "relative_path", "original_path"},
            " Takes a path out of the index.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& relative_path, const OptionalPath& original_path) {
              run_worktree_operation(*workspace, worktree_path,
                                     op::Unstage{relative_path, original_path});
            });
  table.add("commit_changes",
            {"workspace", "worktree_path", "summary", "description", "amend", "allow_pushed"},
            " Commits what is staged; `allowPushed` only matters with `amend`.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& summary, const std::string& description, bool amend,
               bool allow_pushed) {
              run_worktree_operation(*workspace, worktree_path,
                                     op::Commit{summary, description, amend, allow_pushed});
            });
  table.add("get_last_commit_message", {"workspace", "worktree_path"},
            " The last commit's message, split for the commit form.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return run_worktree_operation(*workspace, worktree_path, op::LastMessage{});
            });
  table.add("draft_commit_message", {"workspace", "store", "worktree_path"},
            " A commit message for the staged changes, written by an agent.",
            [](State<WorkspaceService> workspace, State<config::ConfigStore> store,
               const std::string& worktree_path) {
              const op::DraftCommit request = draft_request(*store);
              return run_worktree_operation(*workspace, worktree_path, request);
            });
  table.add("get_branch_sync", {"workspace", "worktree_path"}, " The branch against its upstream.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              return run_worktree_operation(*workspace, worktree_path, op::Branch{});
            });
  table.add("push_branch", {"workspace", "worktree_path"}, " Pushes the branch.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              run_worktree_operation(*workspace, worktree_path, op::Push{});
            });
  table.add("fetch_remote", {"workspace", "worktree_path"}, " Fetches the branch's remote.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              run_worktree_operation(*workspace, worktree_path, op::Fetch{});
            });
  table.add("pull_branch", {"workspace", "worktree_path", "kind"},
            " Pulls the upstream by fast-forward or rebase.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path, PullKind kind) {
              run_worktree_operation(*workspace, worktree_path, op::Pull{kind});
            });
  table.add("force_push_branch", {"workspace", "worktree_path"},
            " Pushes the branch over its upstream, unless the upstream moved since the last fetch.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path) {
              run_worktree_operation(*workspace, worktree_path, op::ForcePush{});
            });
  table.add(
      "list_commits", {"workspace", "worktree_path", "limit"},
      " The newest commits of the worktree's history.",
      [](State<WorkspaceService> workspace, const std::string& worktree_path, uint32_t limit) {
        return run_worktree_operation(*workspace, worktree_path, op::History{limit});
      });
  table.add("list_commit_files", {"workspace", "worktree_path", "hash"},
            " The paths one commit changed.",
            [](State<WorkspaceService> workspace, const std::string& worktree_path,
               const std::string& hash) {
              return run_worktree_operation(*workspace, worktree_path, op::CommitFiles{hash});
            });
}

}  // namespace vesk::desktop::changes
