// What operation and request dispatch need of the host's checkout code: the registered-checkout
// check, checkout preparation, worktree creation and landing, and the guard against an unfinished
// git operation. The managed-checkout code of the host implements it; `FolderCheckouts` is the
// plain stand-in over a list of folders.
//
// Every method reports a refusal by throwing `CheckoutRefusal` (answered as changeRefused with
// its sentence) or `rpc::RpcFailureError` (answered unchanged).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "rpc/operation.hpp"
#include "rpc/remote_checkout.hpp"
#include "rpc/request.hpp"

namespace vesk::server {

class CheckoutRefusal : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HostCheckouts {
 public:
  virtual ~HostCheckouts() = default;
  // The checkout's path, when it still is the registered worktree the desktop names.
  virtual std::string belongs(const rpc::RemoteCheckout& checkout) = 0;
  virtual rpc::RemoteCheckout inspect(const rpc::request::Inspect& request) = 0;
  virtual rpc::RemoteCheckout clone(const rpc::request::Clone& request) = 0;
  virtual rpc::RemoteCheckout bootstrap(const rpc::request::Bootstrap& request) = 0;
  virtual rpc::RemoteCheckout create_worktree(const std::string& root,
                                              const rpc::operation::CreateWorktree& op) = 0;
  // The confirmation text of landing `op.from` into `checkout`.
  virtual std::string land(const rpc::RemoteCheckout& checkout, const std::string& root,
                           const rpc::operation::Land& op) = 0;
  // Refuses a worktree with an unfinished merge, cherry-pick, revert or rebase.
  virtual void check_no_git_operation(const std::string& root) = 0;
};

// Checkouts under a list of folders: a worktree belongs when its path is canonical, lies under
// one of them and is git's top level there. Preparing checkouts, creating and landing worktrees
// are refused as not handled by this stand-in.
class FolderCheckouts final : public HostCheckouts {
 public:
  explicit FolderCheckouts(std::vector<std::filesystem::path> folders)
      : folders_(std::move(folders)) {}
  std::string belongs(const rpc::RemoteCheckout& checkout) override;
  rpc::RemoteCheckout inspect(const rpc::request::Inspect& request) override;
  rpc::RemoteCheckout clone(const rpc::request::Clone& request) override;
  rpc::RemoteCheckout bootstrap(const rpc::request::Bootstrap& request) override;
  rpc::RemoteCheckout create_worktree(const std::string& root,
                                      const rpc::operation::CreateWorktree& op) override;
  std::string land(const rpc::RemoteCheckout& checkout, const std::string& root,
                   const rpc::operation::Land& op) override;
  void check_no_git_operation(const std::string& root) override;

 private:
  std::vector<std::filesystem::path> folders_;
};

// The sentence of a checkout that is no longer the registered one.
inline constexpr const char* kNotRegisteredText =
    "This worktree no longer belongs to the registered remote checkout.";

}  // namespace vesk::server
