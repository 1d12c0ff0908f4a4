#include "server/host/checkout_guards.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "server/host/checkout_error.hpp"
#include "server/host/host_git.hpp"
#include "server/host/host_paths.hpp"

namespace vesk::server::host {

void check_no_git_operation(const std::filesystem::path& worktree) {
  for (const char* name :
       {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "rebase-apply", "rebase-merge"}) {
    std::string answer;
    try {
      answer = run_git_path(plain_git_command(worktree).add({"rev-parse", "--git-path", name}));
    } catch (const core::git::GitError& error) {
      refuse(rpc::RpcFailureKind::Git, error.message());
    }
    // An absolute answer stands for itself; a relative one is below the worktree.
    if (something_at(worktree / answer)) {
      refuse(rpc::RpcFailureKind::ChangeRefused, std::string(texts::kUnfinishedOperation));
    }
  }
}

void check_branch_name(const std::filesystem::path& dir, std::string_view name) {
  // A NUL would end the argument git is given, so git would check only the part before it.
  if (name.empty() || name.size() > 256 || name.front() == '-' || name == "HEAD" ||
      name.find('\0') != std::string_view::npos) {
    throw CheckoutError::refusal(texts::kBadBranch);
  }
  try {
    core::git::run_git(
        local_git_command(dir).add({"check-ref-format", "refs/heads/" + std::string(name)}));
  } catch (const core::git::GitError&) {
    throw CheckoutError::refusal(texts::kBadBranch);
  }
}

std::filesystem::path check_managed_dir_private(const std::filesystem::path& parent,
                                                std::string_view name) {
  std::filesystem::path dir = parent / std::string(name);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) throw CheckoutError::io(errno);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) throw CheckoutError::io(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
    throw CheckoutError::refusal(texts::kNotPrivate);
  }
  return dir;
}

}  // namespace vesk::server::host
