#include "server/host/worktree_landing.hpp"

#include "core/agents/land_worker.hpp"
#include "server/host/checkout_error.hpp"
#include "server/host/checkout_guards.hpp"
#include "server/host/checkout_membership.hpp"
#include "server/host/host_git.hpp"
#include "server/host/host_paths.hpp"

namespace vesk::server::host {
namespace {

using rpc::RpcFailureKind;

[[noreturn]] void refuse_changed(std::string message) {
  refuse(RpcFailureKind::ChangeRefused, std::move(message));
}

void refuse_merge_driver(const std::filesystem::path& checkout_path) {
  try {
    core::git::run_git(plain_git_command(checkout_path).add(
        {"config", "--name-only", "--get-regexp", "^merge\\..*\\.driver$"}));
  } catch (const core::git::GitError& error) {
    if (silent_failure(error)) return;
    refuse(RpcFailureKind::Git, error.message());
  }
  refuse_changed(std::string(texts::kMergeDriver));
}

}  // namespace

std::string land_worktree(const rpc::RemoteCheckout& from, const rpc::RemoteCheckout& checkout,
                          const std::filesystem::path& checkout_path) {
  std::filesystem::path from_path;
  try {
    from_path = checkout_belongs(from);
  } catch (const CheckoutError& error) {
    refuse_changed(error.message());
  }
  if (from.git_identity != checkout.git_identity ||
      from.git_common_dir != checkout.git_common_dir || equal_paths(from_path, checkout_path)) {
    refuse_changed(std::string(texts::kLandDistinct));
  }
  check_no_git_operation(from_path);
  check_no_git_operation(checkout_path);
  refuse_merge_driver(checkout_path);

  std::vector<std::string> worker_overrides;
  std::vector<std::string> receiving_overrides;
  try {
    worker_overrides = git_filter_overrides(from_path);
    receiving_overrides = git_filter_overrides(checkout_path);
  } catch (const CheckoutError& error) {
    refuse_changed(error.message());
  }
  const MergeGit git(from_path, std::move(worker_overrides), std::move(receiving_overrides));
  try {
    return core::agents::land_worker(from_path, checkout_path, std::cref(git));
  } catch (const core::agents::LandError& error) {
    refuse_changed(error.message());
  }
}

}  // namespace vesk::server::host
