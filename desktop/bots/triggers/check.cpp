#include "desktop/bots/triggers/check.hpp"

#include <algorithm>
#include <filesystem>
#include <variant>

#include "core/fs/scratch_folder.hpp"
#include "core/git/run_git.hpp"
#include "desktop/ipc/ipc_error.hpp"
#include "desktop/orchestration/orchestration_error.hpp"
#include "desktop/orchestration/task_command.hpp"
#include "desktop/worktrees/registered_repos.hpp"

namespace vesk::desktop::bots {
namespace {

namespace git = core::git;
using worktrees::WorktreeInfo;

constexpr std::string_view kLocalHost = "local";

bool is_full_sha(std::string_view sha) {
  if (sha.size() != 40 && sha.size() != 64) return false;
  return std::all_of(sha.begin(), sha.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A detached worktree of the checkout at the commit, in a scratch folder; removed with the
// checkout's record of it when dropped.
class ScratchWorktree {
 public:
  ScratchWorktree(const std::string& checkout, std::string_view sha)
      : checkout_(checkout), folder_("trigger-check"), path_(folder_.path() / "tree") {
    try {
      git::run_git(git::GitCommand(checkout_).add(
          {"cat-file", "-e", "--end-of-options", std::string(sha) + "^{commit}"}));
    } catch (const git::GitError&) {
      throw TriggerRefusal(std::string(kCheckCommitMissing));
    }
    git::run_git(git::GitCommand(checkout_).add(
        {"worktree", "add", "--detach", path_.string(), std::string(sha)}));
  }
  ~ScratchWorktree() {
    try {
      git::run_git(
          git::GitCommand(checkout_).add({"worktree", "remove", "--force", path_.string()}));
    } catch (const std::exception&) {
      // The scratch folder goes anyway; prune drops git's record of it.
      try {
        std::filesystem::remove_all(path_);
        git::run_git(git::GitCommand(checkout_).add({"worktree", "prune"}));
      } catch (const std::exception&) {
      }
    }
  }
  ScratchWorktree(const ScratchWorktree&) = delete;
  ScratchWorktree& operator=(const ScratchWorktree&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::string checkout_;
  core::fs::ScratchFolder folder_;
  std::filesystem::path path_;
};

}  // namespace

WorktreeInfo resolve_checkout(const std::vector<WorktreeInfo>& checkouts,
                              const std::optional<std::string>& worktree, std::string_view host) {
  auto found = worktrees::find_target_checkout(checkouts, worktree, host);
  if (!found) throw TriggerRefusal(std::string(kCheckoutNotResolved));
  return std::move(*found);
}

std::string prepare_trigger_check(worktrees::RegisteredRepos& repos, const CheckProfile& profile,
                                  std::string_view sha) {
  if (!is_full_sha(sha)) throw TriggerRefusal(std::string(kCheckShaRequired));
  if (const auto refused = orchestration::check_task_argv(profile.argv)) {
    throw TriggerRefusal(*refused);
  }
  const auto projects = repos.list_projects();
  const bool registered = std::any_of(projects.begin(), projects.end(), [&](const auto& project) {
    return project.id == profile.project_id;
  });
  if (!registered) throw TriggerRefusal(std::string(kCheckProjectMissing));
  auto listed = repos.project_worktrees(profile.project_id);
  if (const auto* failure = std::get_if<std::string>(&listed)) throw TriggerRefusal(*failure);
  const WorktreeInfo checkout =
      resolve_checkout(std::get<std::vector<WorktreeInfo>>(listed), profile.worktree, kLocalHost);
  if (checkout.destination) throw TriggerRefusal(std::string(kCheckNeedsLocalCheckout));
  // Without Bubblewrap (or namespaces it may make) no check runs; the answer says why.
  if (const std::optional<std::string> missing = orchestration::worktree_isolation_error()) {
    throw TriggerRefusal(*missing);
  }
  return checkout.path;
}

TriggerCheckResult run_trigger_check(worktrees::RegisteredRepos& repos, const CheckProfile& profile,
                                     std::string_view sha) {
  const std::string checkout = prepare_trigger_check(repos, profile, sha);
  try {
    const ScratchWorktree scratch(checkout, sha);
    const orchestration::TaskCommandResult run =
        orchestration::run_isolated_command(scratch.path().string(), profile.argv);
    TriggerCheckResult result{std::string(sha), run.exit_code == 0, std::nullopt, run.stdout_text,
                              run.stderr_text};
    // A command ended by a signal has no exit code.
    if (run.exit_code >= 0) result.exit_code = run.exit_code;
    return result;
  } catch (const git::GitError& error) {
    throw TriggerRefusal(ipc::error_message(error));
  } catch (const orchestration::OrchestrationError& error) {
    throw TriggerRefusal(ipc::error_message(error));
  } catch (const std::system_error& error) {
    throw TriggerRefusal(ipc::error_message(error));
  }
}

std::string write_check_result(const TriggerCheckResult& result) {
  return core::json::to_string(result);
}

}  // namespace vesk::desktop::bots
