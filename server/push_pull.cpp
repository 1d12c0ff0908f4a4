#include "server/push_pull.hpp"

#include <vector>

#include "core/changes/branch_sync.hpp"
#include "core/changes/change_list.hpp"
#include "core/git/run_git.hpp"
#include "rpc/rpc_failure.hpp"

namespace vesk::server {
namespace git = core::git;

namespace {

[[noreturn]] void refuse(std::string sentence) {
  throw rpc::RpcFailureError(
      rpc::RpcFailure{rpc::RpcFailureKind::ChangeRefused, std::move(sentence)});
}

std::string git_answer(const std::string& root, std::vector<std::string> args) {
  git::GitCommand command(root);
  command.add(args);
  return git::run_git(command);
}

}  // namespace

bool is_commit_id(std::string_view text) {
  if (text.size() != 40 && text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

void push_checkout(const std::string& root, bool force) {
  const core::changes::BranchSync sync = core::changes::read_branch_sync(root);
  if (!sync.branch) refuse("Choose a named Git branch before pushing.");
  const std::string ref = "refs/heads/" + *sync.branch;
  std::vector<std::string> args{"push", "--no-follow-tags", "--recurse-submodules=no"};
  std::string remote;
  if (!sync.upstream) {
    if (force) refuse("Publish the branch before force pushing.");
    if (!sync.remote) refuse("Configure a Git remote before pushing.");
    args.push_back("--set-upstream");
    remote = *sync.remote;
  } else {
    remote = git_answer(root, {"config", "--get", "branch." + *sync.branch + ".remote"});
    const std::string merge =
        git_answer(root, {"config", "--get", "branch." + *sync.branch + ".merge"});
    if (remote == "." || merge != ref) {
      refuse("Push through the remote terminal when the upstream uses another branch.");
    }
    if (force) {
      if (!sync.rewritten) {
        refuse(
            "The remote branch has changes this checkout did not rewrite. Fetch and review it "
            "before pushing.");
      }
      const std::string expected =
          git_answer(root, {"rev-parse", "--verify", "--end-of-options", *sync.upstream});
      if (!is_commit_id(expected) || !core::changes::is_rewritten_here(root, expected)) {
        refuse("The expected remote commit could not be verified.");
      }
      args.push_back("--force-with-lease=" + ref + ":" + expected);
    }
  }
  args.insert(args.end(), {"--", remote, ref + ":" + ref});
  git::GitCommand command(root);
  command.add(args);
  command.time_limit = git::kNetworkTimeLimit;
  git::run_git(command);
}

void check_pull(HostCheckouts& host, const std::string& root) {
  host.check_no_git_operation(root);
  if (!core::changes::read_change_status(root).empty()) {
    refuse("Commit or stash the remote worktree's changes before pulling.");
  }
}

}  // namespace vesk::server
