// The bodies of the operations this program runs on a worktree of its own machine: each calls
// the core function of its method and nothing else.
#include <concepts>

#include "core/changes/staging.hpp"
#include "core/files/file_operations.hpp"
#include "core/git/run_git.hpp"
#include "core/git/worktree_removal.hpp"
#include "core/pull_request/github_remote.hpp"
#include "core/pull_request/pull_request_actions.hpp"
#include "core/pull_request/pull_request_comments.hpp"
#include "core/pull_request/pull_request_create.hpp"
#include "core/pull_request/pull_request_discussion.hpp"
#include "core/pull_request/pull_request_draft.hpp"
#include "core/pull_request/pull_request_files.hpp"
#include "core/pull_request/pull_request_logs.hpp"
#include "core/pull_request/pull_request_lookup.hpp"
#include "core/text/trim.hpp"
#include "core/turns/turn_changes.hpp"
#include "rpc/operation.hpp"
#include "rpc/rpc_failure.hpp"

namespace vesk::rpc {

namespace changes = core::changes;
namespace files = core::files;
namespace turns = core::turns;

namespace operation {

BeginTurn::Result BeginTurn::run(const Worktree& worktree) const {
  return turns::snapshot_turn_start(worktree, std::nullopt);
}

EndTurn::Result EndTurn::run(const Worktree& worktree) const {
  return turns::collect_turn_changes(worktree, begin, window);
}

Directory::Result Directory::run(const Worktree& worktree) const {
  return files::list_directory_body(worktree, path);
}

Read::Result Read::run(const Worktree& worktree) const {
  return files::read_file_body(worktree, path);
}

Image::Result Image::run(const Worktree& worktree) const {
  return files::read_file_image_body(worktree, path);
}

Write::Result Write::run(const Worktree& worktree) const {
  return files::write_file_body(worktree, path, content, expected_hash);
}

Search::Result Search::run(const Worktree& worktree) const {
  return files::search_worktree_files_body(worktree, directory, query, include_ignored,
                                           include_hidden);
}

Create::Result Create::run(const Worktree& worktree) const {
  return files::create_worktree_path_body(worktree, directory, name, folder);
}

Rename::Result Rename::run(const Worktree& worktree) const {
  return files::rename_worktree_file_body(worktree, path, name);
}

Delete::Result Delete::run(const Worktree& worktree) const {
  files::delete_worktree_file_body(worktree, path);
  return {};
}

Diff::Result Diff::run(const Worktree& worktree) const {
  return changes::read_file_diff_sides(worktree, path, original_path, source);
}

Stage::Result Stage::run(const Worktree& worktree) const {
  changes::stage_changes_body(worktree, paths);
  return {};
}

Unstage::Result Unstage::run(const Worktree& worktree) const {
  changes::unstage_change_body(worktree, path, original_path);
  return {};
}

Commit::Result Commit::run(const Worktree& worktree) const {
  // Without `amend` the commit is a new one, whatever `allow_pushed` says.
  std::optional<changes::Amend> how;
  if (amend) how = changes::Amend{allow_pushed};
  changes::commit_staged_changes(worktree, summary, description, how);
  return {};
}

LastMessage::Result LastMessage::run(const Worktree& worktree) const {
  return changes::read_last_commit_message(worktree);
}

Branch::Result Branch::run(const Worktree& worktree) const {
  return changes::read_branch_sync(worktree);
}

Push::Result Push::run(const Worktree& worktree) const {
  changes::push_branch_body(worktree);
  return {};
}

History::Result History::run(const Worktree& worktree) const {
  return changes::list_commits_body(worktree, limit);
}

CommitFiles::Result CommitFiles::run(const Worktree& worktree) const {
  return changes::list_commit_files_body(worktree, hash);
}

Fetch::Result Fetch::run(const Worktree& worktree) const {
  changes::fetch_branch_remote(worktree);
  return {};
}

Pull::Result Pull::run(const Worktree& worktree) const {
  changes::pull_branch_body(worktree, kind);
  return {};
}

ForcePush::Result ForcePush::run(const Worktree& worktree) const {
  changes::force_push_branch_body(worktree);
  return {};
}

Status::Result Status::run(const Worktree& worktree) const {
  std::vector<changes::ChangedFile> changed = changes::list_changed_files(worktree);
  // Before the first commit there is no HEAD: the call fails and the hash is absent.
  std::optional<std::string> head;
  try {
    core::git::GitCommand command(worktree);
    command.add({"rev-parse", "-q", "--verify", "HEAD"});
    head = std::string(core::text::trim(core::git::run_git(command)));
  } catch (const core::git::GitError&) {
  }
  return {std::move(changed), std::move(head)};
}

Pr::Result Pr::run(const Worktree& worktree) const {
  return pr::read_pull_request(worktree);
}

PrForm::Result PrForm::run(const Worktree& worktree) const {
  return pr::pull_request_form_body(worktree);
}

CreatePr::Result CreatePr::run(const Worktree& worktree) const {
  return pr::create_pull_request_body(worktree, request);
}

MergeMethods::Result MergeMethods::run(const Worktree& worktree) const {
  return pr::get_merge_methods_body(worktree);
}

PrAction::Result PrAction::run(const Worktree& worktree) const {
  pr::apply_pull_request_action(worktree, number, action, head);
  return {};
}

PrFiles::Result PrFiles::run(const Worktree& worktree) const {
  return pr::list_pull_request_files_body(worktree, number, head, page);
}

PrDiscussion::Result PrDiscussion::run(const Worktree& worktree) const {
  return pr::read_discussion_body(worktree, number);
}

PrComment::Result PrComment::run(const Worktree& worktree) const {
  pr::comment_on_pull_request_body(worktree, number, body);
  return {};
}

Reply::Result Reply::run(const Worktree& worktree) const {
  pr::reply_to_review_thread_body(worktree, thread, body);
  return {};
}

Resolve::Result Resolve::run(const Worktree& worktree) const {
  pr::resolve_review_thread_body(worktree, thread, resolved);
  return {};
}

DraftPr::Result DraftPr::run(const Worktree& worktree) const {
  return pr::draft_pull_request_body(worktree, agent, style, base);
}

CreateGithubRemote::Result CreateGithubRemote::run(const Worktree& worktree) const {
  pr::create_github_remote_body(worktree, request);
  return {};
}

// The account does not depend on the worktree: gh answers for the machine.
GithubAccount::Result GithubAccount::run(const Worktree&) const {
  return pr::read_github_account();
}

CheckLog::Result CheckLog::run(const Worktree& worktree) const {
  return pr::read_check_log_body(worktree, details_url, failed_only);
}

Discard::Result Discard::run(const Worktree& worktree) const {
  changes::discard_changes_body(worktree, paths);
  return {};
}

DraftCommit::Result DraftCommit::run(const Worktree& worktree) const {
  return core::agents::draft_commit_message_body(worktree, agent, style);
}

RemoveWorktree::Result RemoveWorktree::run(const Worktree& worktree) const {
  return core::git::remove_worktree_at(worktree, force, merged_head);
}

}  // namespace operation

json::Value run_local(const Operation& op, const Worktree& worktree) {
  return std::visit(
      [&](const auto& alt) -> json::Value {
        using Op = std::decay_t<decltype(alt)>;
        if constexpr (RunsLocally<Op>) {
          return json::to_value(alt.run(worktree));
        } else {
          throw NotHandledError();
        }
      },
      static_cast<const Operation::variant&>(op));
}

}  // namespace vesk::rpc
