#include <sys/stat.h>

#include <system_error>

#include "core/failure/failure.hpp"
#include "core/files/worktree_path.hpp"
#include "core/git/run_git.hpp"
#include "rpc/rpc_failure.hpp"
#include "server/host_checkouts.hpp"

namespace vesk::server {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void not_handled(std::string_view what) {
  throw rpc::RpcFailureError(rpc::RpcFailure{
      rpc::RpcFailureKind::Internal,
      core::background_task_text("this server does not handle " + std::string(what) + " yet")});
}

}  // namespace

std::string FolderCheckouts::belongs(const rpc::RemoteCheckout& checkout) {
  const fs::path path(checkout.path);
  if (!path.is_absolute()) throw CheckoutRefusal(kNotRegisteredText);
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error || canonical.lexically_normal() != path.lexically_normal()) {
    throw CheckoutRefusal(kNotRegisteredText);
  }
  bool listed = false;
  for (const fs::path& folder : folders_) {
    const fs::path base = fs::weakly_canonical(folder, error);
    if (!error && core::files::path_is_within(canonical, base)) listed = true;
  }
  if (!listed) throw CheckoutRefusal(kNotRegisteredText);
  try {
    core::git::GitCommand command(canonical);
    command.add({"rev-parse", "--show-toplevel"});
    if (fs::path(core::git::run_git(command)) != canonical) {
      throw CheckoutRefusal(kNotRegisteredText);
    }
  } catch (const core::git::GitError&) {
    throw CheckoutRefusal(kNotRegisteredText);
  }
  return checkout.path;
}

rpc::RemoteCheckout FolderCheckouts::inspect(const rpc::request::Inspect&) {
  not_handled("inspect");
}
rpc::RemoteCheckout FolderCheckouts::clone(const rpc::request::Clone&) {
  not_handled("clone");
}
rpc::RemoteCheckout FolderCheckouts::bootstrap(const rpc::request::Bootstrap&) {
  not_handled("bootstrap");
}
rpc::RemoteCheckout FolderCheckouts::create_worktree(const std::string&,
                                                     const rpc::operation::CreateWorktree&) {
  not_handled("createWorktree");
}
std::string FolderCheckouts::land(const rpc::RemoteCheckout&, const std::string&,
                                  const rpc::operation::Land&) {
  not_handled("land");
}

void FolderCheckouts::check_no_git_operation(const std::string& root) {
  core::git::GitCommand command(root);
  command.add({"rev-parse", "--absolute-git-dir"});
  const fs::path git_dir = core::git::run_git(command);
  for (const char* marker :
       {"MERGE_HEAD", "CHERRY_PICK_HEAD", "REVERT_HEAD", "rebase-merge", "rebase-apply"}) {
    struct stat st {};
    if (::lstat((git_dir / marker).c_str(), &st) == 0) {
      throw CheckoutRefusal("Finish the existing Git operation on the host first.");
    }
  }
}

}  // namespace vesk::server
