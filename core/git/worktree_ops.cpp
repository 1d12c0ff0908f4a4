#include "core/git/worktree_ops.hpp"

#include <algorithm>

#include "core/git/run_git.hpp"
#include "core/git/text_lines.hpp"

namespace vesk::core::git {
namespace {

std::optional<std::string> try_git(const GitCommand& command) {
  try {
    return run_git(command);
  } catch (const GitError&) {
    return std::nullopt;
  }
}

}  // namespace

std::string git_branch_exists(const std::filesystem::path& folder, std::string_view branch) {
  require_safe_name(branch);
  return run_git(GitCommand(folder)
                     .add({"rev-parse", "--verify", "--quiet", "--end-of-options"})
                     .arg("refs/heads/" + std::string(branch) + "^{commit}"));
}

void git_worktree_add(const std::filesystem::path& folder, std::string_view branch,
                      const std::filesystem::path& path, std::string_view base) {
  require_safe_name(branch);
  require_safe_name(base);
  run_git(GitCommand(folder)
              .add({"worktree", "add", "--no-track", "-b"})
              .arg(std::string(branch))
              .arg(path.native())
              .add({"--end-of-options"})
              .arg(std::string(base)));
}

BranchDeletion git_branch_delete(const std::filesystem::path& folder, std::string_view branch) {
  require_safe_name(branch);
  try {
    run_git(GitCommand(folder).add({"branch", "-d", "--end-of-options"}).arg(std::string(branch)));
  } catch (const GitError& e) {
    if (e.kind() == GitErrorKind::Failed &&
        e.stderr_text().find("not fully merged") != std::string::npos) {
      return BranchDeletion::NotFullyMerged;
    }
    throw;
  }
  return BranchDeletion::Deleted;
}

void git_branch_force_delete(const std::filesystem::path& folder, std::string_view branch) {
  require_safe_name(branch);
  run_git(GitCommand(folder).add({"branch", "-D", "--end-of-options"}).arg(std::string(branch)));
}

std::vector<WorktreeEntry> git_worktree_list(const std::filesystem::path& folder) {
  return parse_worktree_porcelain(
      run_git(GitCommand(folder).add({"worktree", "list", "--porcelain"})));
}

void git_worktree_prune(const std::filesystem::path& folder) {
  run_git(GitCommand(folder).add({"worktree", "prune"}));
}

void git_worktree_remove(const std::filesystem::path& folder, const std::filesystem::path& path,
                         bool force) {
  GitCommand command(folder);
  command.add({"worktree", "remove"});
  if (force) command.add({"--force"});
  // The path is ours (an absolute worktree folder), but keep it from reading as an option.
  command.add({"--"}).arg(path.native());
  run_git(command);
}

bool git_check_branch_name(const std::filesystem::path& folder, std::string_view name) {
  try {
    require_safe_name(name);
    run_git(GitCommand(folder).add({"check-ref-format", "--branch"}).arg(std::string(name)));
    return true;
  } catch (const GitError& e) {
    if (e.kind() == GitErrorKind::Failed || e.kind() == GitErrorKind::BadName) return false;
    throw;
  }
}

void git_fetch_remote_quietly(const std::filesystem::path& folder, std::string_view base) {
  auto remotes = try_git(GitCommand(folder).add({"remote"}));
  if (!remotes) return;
  size_t slash = base.find('/');
  if (slash == std::string_view::npos) return;
  std::string_view remote = base.substr(0, slash);
  std::string_view branch = base.substr(slash + 1);
  try {
    require_safe_name(base);
  } catch (const GitError&) {
    return;
  }
  auto lines = split_lines(*remotes);
  if (std::find(lines.begin(), lines.end(), remote) == lines.end()) return;
  GitCommand fetch(folder);
  fetch
      .add({"-c", "gc.auto=0", "-c", "maintenance.auto=false", "fetch", "--quiet",
            "--end-of-options"})
      .arg(std::string(remote))
      .arg(std::string(branch));
  fetch.time_limit =
      kNetworkTimeLimit;  // a network call: an unreachable remote must not hang creation
  try_git(fetch);
}

std::vector<WorktreeEntry> parse_worktree_porcelain(std::string_view text) {
  std::vector<WorktreeEntry> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    std::string_view block =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!block.empty() && (block.front() == '\r' || block.front() == '\n'))
      block.remove_prefix(1);
    while (!block.empty() && (block.back() == '\r' || block.back() == '\n')) block.remove_suffix(1);
    WorktreeEntry entry;
    bool has_path = false;
    for (std::string_view line : split_lines(block)) {
      size_t space = line.find(' ');
      std::string_view key = line.substr(0, space);
      std::string_view value =
          space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
      if (key == "worktree") {
        entry.path = value;
        has_path = true;
      } else if (key == "HEAD") {
        entry.head = std::string(value);
      } else if (key == "branch") {
        if (value.starts_with("refs/heads/")) value.remove_prefix(11);
        entry.branch = std::string(value);
      } else if (key == "bare") {
        entry.bare = true;
      } else if (key == "locked") {
        entry.locked = true;
      } else if (key == "prunable") {
        entry.prunable = true;
      }
    }
    if (has_path) entries.push_back(std::move(entry));
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  return entries;
}

std::vector<std::string> collect_branch_refs(std::string_view output) {
  std::vector<std::string> refs;
  for (std::string_view line : split_lines(output)) {
    if (line.ends_with("/HEAD")) continue;
    if (line.starts_with("refs/heads/")) {
      refs.emplace_back(line.substr(11));
    } else if (line.starts_with("refs/remotes/")) {
      refs.emplace_back(line.substr(13));
    }
  }
  std::stable_sort(refs.begin(), refs.end());
  return refs;
}

RepoRefs read_repo_refs(const std::filesystem::path& folder) {
  RepoRefs result;
  result.refs = collect_branch_refs(run_git(GitCommand(folder).add(
      {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/remotes"})));
  auto origin_head =
      try_git(GitCommand(folder).add({"symbolic-ref", "--short", "refs/remotes/origin/HEAD"}));
  if (origin_head && !origin_head->empty() &&
      try_git(GitCommand(folder)
                  .add({"rev-parse", "--verify", "--quiet", "--end-of-options"})
                  .arg(*origin_head + "^{commit}"))) {
    result.default_base = *origin_head;
    return result;
  }
  auto current = try_git(GitCommand(folder).add({"branch", "--show-current"}));
  result.default_base = current && !current->empty() ? *current : "HEAD";
  return result;
}

std::vector<std::string> list_remote_branches(std::string_view output, std::string_view remote) {
  const std::string prefix = std::string(remote) + "/";
  std::vector<std::string> branches;
  for (std::string_view line : split_lines(output)) {
    line = trim(line);
    if (!line.starts_with(prefix)) continue;
    std::string_view rest = line.substr(prefix.size());
    if (rest.empty() || rest == "HEAD") continue;
    branches.emplace_back(rest);
  }
  std::sort(branches.begin(), branches.end());
  branches.erase(std::unique(branches.begin(), branches.end()), branches.end());
  if (branches.size() > 100) branches.resize(100);
  return branches;
}

std::string pick_default_base(const std::vector<std::string>& branches, std::string_view remote,
                              const std::optional<std::string>& remote_head,
                              std::string_view current_branch) {
  auto has = [&](std::string_view name) {
    return std::find(branches.begin(), branches.end(), name) != branches.end();
  };
  std::string chosen;
  const std::string prefix = std::string(remote) + "/";
  std::string_view head = remote_head ? trim(*remote_head) : std::string_view();
  if (head.starts_with(prefix) && has(head.substr(prefix.size()))) {
    chosen = head.substr(prefix.size());
  } else if (has("main")) {
    chosen = "main";
  } else if (has("master")) {
    chosen = "master";
  } else if (!branches.empty()) {
    chosen = branches.front();
  } else {
    chosen = "main";
  }
  if (chosen == current_branch) {
    for (const auto& branch : branches) {
      if (branch != current_branch) return branch;
    }
  }
  return chosen;
}

RemoteBases list_remote_bases(const std::filesystem::path& folder, std::string_view remote,
                              std::string_view current_branch) {
  require_safe_name(remote);
  RemoteBases bases;
  bases.remote = remote;
  bases.branches =
      list_remote_branches(run_git(GitCommand(folder)
                                       .add({"for-each-ref", "--format=%(refname:short)"})
                                       .arg("refs/remotes/" + std::string(remote) + "/")),
                           remote);
  auto head = try_git(GitCommand(folder)
                          .add({"symbolic-ref", "--short"})
                          .arg("refs/remotes/" + std::string(remote) + "/HEAD"));
  bases.default_base = pick_default_base(bases.branches, remote, head, current_branch);
  return bases;
}

}  // namespace vesk::core::git
