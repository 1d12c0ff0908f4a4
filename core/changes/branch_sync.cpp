#include "core/changes/branch_sync.hpp"

#include <filesystem>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/changes/change_error.hpp"
#include "core/changes/line_counts.hpp"
#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"

namespace vesk::core::changes {
namespace {

using git::GitCommand;
using git::GitError;
using git::split_fields;
using git::split_lines;
using git::trim;

std::string run(const std::filesystem::path& worktree,
                std::initializer_list<std::string_view> args) {
  try {
    return git::run_git(GitCommand(worktree).add(args));
  } catch (const GitError& e) {
    throw ChangeError::from_git(e);
  }
}

void run_network(const std::filesystem::path& worktree, std::vector<std::string> args) {
  GitCommand command(worktree);
  command.add(args).time_limit = git::kNetworkTimeLimit;
  try {
    git::run_git(command);
  } catch (const GitError& e) {
    throw ChangeError::from_git(e);
  }
}

// The git directory of the worktree (a linked worktree has its own).
std::filesystem::path git_dir(const std::filesystem::path& worktree) {
  std::filesystem::path dir = run(worktree, {"rev-parse", "--git-dir"});
  return dir.is_absolute() ? dir : worktree / dir;
}

bool rebase_in_progress(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::exists(dir / "rebase-merge", ec) ||
         std::filesystem::exists(dir / "rebase-apply", ec);
}

}  // namespace

std::optional<BranchTracking> parse_branch_tracking(std::string_view output) {
  for (std::string_view line : split_lines(output)) {
    auto fields = split_fields(line, '\t', 4);
    if (trim(fields[0]) != "*") continue;
    BranchTracking tracking;
    if (fields.size() > 1 && fields[1].starts_with("refs/heads/"))
      tracking.branch = std::string(fields[1].substr(11));
    if (fields.size() > 2 && !fields[2].empty()) tracking.upstream = std::string(fields[2]);
    if (fields.size() > 3) {
      for (std::string_view piece : split_fields(fields[3], ',', 0)) {
        piece = trim(piece);
        if (piece.starts_with("ahead ")) tracking.ahead = parse_u32(piece.substr(6)).value_or(0);
        if (piece.starts_with("behind ")) tracking.behind = parse_u32(piece.substr(7)).value_or(0);
      }
    }
    return tracking;
  }
  return std::nullopt;
}

BranchTracking list_branch_tracking(const std::filesystem::path& worktree) {
  std::string output = git::run_git(GitCommand(worktree).add(
      {"for-each-ref",
       "--format=%(HEAD)%09%(refname)%09%(upstream:short)%09%(upstream:track,nobracket)",
       "refs/heads/"}));
  if (auto tracking = parse_branch_tracking(output)) return *tracking;
  // No branch carries the mark: an unborn branch or a detached HEAD.
  BranchTracking tracking;
  try {
    std::string name(
        trim(git::run_git(GitCommand(worktree).add({"symbolic-ref", "-q", "--short", "HEAD"}))));
    if (!name.empty()) tracking.branch = std::move(name);
  } catch (const GitError&) {
  }
  return tracking;
}

std::optional<std::string> choose_push_remote(std::string_view output) {
  std::optional<std::string> first;
  for (std::string_view line : split_lines(output)) {
    line = trim(line);
    if (line.empty()) continue;
    if (line == "origin") return std::string(line);
    if (!first) first = std::string(line);
  }
  return first;
}

bool is_rewritten_here(const std::filesystem::path& worktree, std::string_view upstream) {
  try {
    std::string only_upstream = git::run_git(GitCommand(worktree)
                                                 .add({"rev-list", "--end-of-options"})
                                                 .arg("HEAD.." + std::string(upstream)));
    std::string reflog = git::run_git(
        GitCommand(worktree).add({"reflog", "show", "--format=%H", "-n", "300", "HEAD"}));
    std::unordered_set<std::string_view> positions;
    for (std::string_view line : split_lines(reflog)) positions.insert(line);
    bool any = false;
    for (std::string_view line : split_lines(only_upstream)) {
      if (line.empty()) continue;
      if (!positions.contains(line)) return false;
      any = true;
    }
    return any;
  } catch (const GitError&) {
    return false;
  }
}

BranchSync read_branch_sync(const std::filesystem::path& worktree) {
  // The remote listing runs beside the branch tracking.
  std::optional<std::string> remotes;
  std::optional<GitError> remotes_error;
  bool remotes_broken = false;
  std::jthread listing([&] {
    try {
      remotes = git::list_remotes(worktree);
    } catch (const GitError& e) {
      remotes_error = e;
    } catch (...) {
      remotes_broken = true;
    }
  });
  BranchTracking tracking;
  try {
    tracking = list_branch_tracking(worktree);
  } catch (const GitError& e) {
    listing.join();
    throw ChangeError::from_git(e);
  }
  listing.join();
  if (remotes_broken) throw ChangeError::internal("reading the remotes");
  if (remotes_error) throw ChangeError::from_git(*remotes_error);

  BranchSync sync;
  sync.branch = tracking.branch;
  sync.upstream = tracking.upstream;
  sync.ahead = tracking.ahead;
  sync.behind = tracking.behind;
  sync.remote = choose_push_remote(*remotes);
  if (sync.ahead != 0 && sync.behind != 0 && sync.upstream)
    sync.rewritten = is_rewritten_here(worktree, *sync.upstream);
  return sync;
}

void fetch_branch_remote(const std::filesystem::path& worktree) {
  BranchSync sync = read_branch_sync(worktree);
  if (!sync.remote) return;
  try {
    git::require_safe_name(*sync.remote);
  } catch (const GitError& e) {
    throw ChangeError::from_git(e);
  }
  run_network(worktree, {"fetch", "--quiet", "--end-of-options", *sync.remote});
}

void pull_branch_body(const std::filesystem::path& worktree, PullKind kind) {
  BranchSync sync = read_branch_sync(worktree);
  // Only a rebase this pull started may be aborted: the user's own stays untouched. (During a
  // rebase HEAD is detached, so this comes before the upstream check.)
  std::filesystem::path dir;
  if (kind == PullKind::Rebase) {
    dir = git_dir(worktree);
    if (rebase_in_progress(dir))
      throw ChangeError::refused("a rebase is already in progress; finish or abort it first");
  }
  if (!sync.upstream)
    throw ChangeError::push_unavailable("the branch has no upstream to pull from");
  if (kind == PullKind::FastForward) {
    run_network(worktree, {"pull", "--ff-only"});
    return;
  }
  try {
    run_network(worktree, {"pull", "--rebase"});
  } catch (const ChangeError&) {
    if (rebase_in_progress(dir)) {
      try {
        git::run_git(GitCommand(worktree).add({"rebase", "--abort"}));
      } catch (const GitError&) {
      }
    }
    throw;
  }
}

void push_branch_body(const std::filesystem::path& worktree) {
  BranchSync sync = read_branch_sync(worktree);
  if (!sync.branch) throw ChangeError::push_unavailable("the branch is detached");
  if (sync.upstream) {
    run_network(worktree, {"push"});
    return;
  }
  if (!sync.remote) throw ChangeError::push_unavailable("there is no remote to push to");
  try {
    git::require_safe_name(*sync.remote);
    git::require_safe_name(*sync.branch);
  } catch (const GitError& e) {
    throw ChangeError::from_git(e);
  }
  run_network(worktree, {"push", "--set-upstream", "--end-of-options", *sync.remote, *sync.branch});
}

void force_push_branch_body(const std::filesystem::path& worktree) {
  BranchSync sync = read_branch_sync(worktree);
  if (!sync.branch) throw ChangeError::push_unavailable("the branch is detached");
  if (!sync.upstream) throw ChangeError::push_unavailable("the branch has no upstream to replace");
  run_network(worktree, {"push", "--force-with-lease"});
}

}  // namespace vesk::core::changes
