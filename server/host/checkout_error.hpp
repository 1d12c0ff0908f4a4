// The failure of the host's checkout code (inspection, clone and bootstrap, worktree creation,
// the registered-checkout check) and the sentences it refuses with.
//
// Four cases, each with the text the desktop is shown:
//   refusal  the fixed sentence itself
//   git      the git runner failure's own text
//   I/O      "remote checkout I/O: <system error>"
//   record   "remote checkout record: <JSON reader or writer error>"
// A request that ends in a CheckoutError is answered as kind `changeRefused` with that text.
// Guards that answer with another kind throw `rpc::RpcFailureError`; `host_failure_of` maps both.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/whole_text.hpp"
#include "core/git/run_git.hpp"
#include "rpc/rpc_failure.hpp"

namespace vesk::server::host {

class CheckoutError : public std::exception, public core::WholeTextError {
 public:
  enum class Kind { Refusal, Git, Io, Record };

  static CheckoutError refusal(std::string_view sentence);
  static CheckoutError git(const core::git::GitError& error);
  // The error number's system text.
  static CheckoutError io(int error_number);
  static CheckoutError io_text(std::string_view text);
  static CheckoutError record(std::string_view json_error);

  Kind kind() const { return kind_; }
  const char* what() const noexcept override { return message().c_str(); }

 private:
  CheckoutError(Kind kind, std::string message) : WholeTextError(std::move(message)), kind_(kind) {}
  Kind kind_;
};

// The failure a host error is answered with: a CheckoutError as `changeRefused` with its text,
// an RpcFailureError as the failure it carries; nothing for any other exception.
std::optional<rpc::RpcFailure> host_failure_of(const std::exception& error);

// Throws the RpcFailure {kind, message}.
[[noreturn]] void refuse(rpc::RpcFailureKind kind, std::string message);

namespace texts {
inline constexpr std::string_view kAbsolutePath = "Choose an absolute path on the remote host.";
inline constexpr std::string_view kNotUtf8 = "This remote path is not UTF-8.";
inline constexpr std::string_view kNotRoot =
    "Choose the root of a Git checkout, not a subdirectory.";
inline constexpr std::string_view kCommonDirGone =
    "The Git common directory is no longer a directory.";
inline constexpr std::string_view kUnfinishedOperation =
    "Finish the existing Git operation on the host first.";
inline constexpr std::string_view kBadBranch = "Choose a valid named Git branch.";
inline constexpr std::string_view kNotPrivate =
    "The managed Vesk directory must be private to your remote account.";
inline constexpr std::string_view kRecordChanged = "The managed worktree record changed.";
inline constexpr std::string_view kBadOrigin =
    "Choose a direct HTTPS or SSH Git origin without embedded credentials.";
inline constexpr std::string_view kMetadataChanged = "The managed Git repository metadata changed.";
inline constexpr std::string_view kOriginChanged =
    "The managed repository no longer belongs to the configured Git origin.";
inline constexpr std::string_view kConfigChanged = "The managed Git configuration changed.";
inline constexpr std::string_view kNoHome =
    "The SSH account does not have a usable home directory.";
inline constexpr std::string_view kLocked =
    "Another checkout is being prepared on this host. Try again shortly.";
inline constexpr std::string_view kOtherBase =
    "This branch already has a remote worktree prepared from another base.";
inline constexpr std::string_view kOtherCheckout =
    "The managed worktree path already belongs to another checkout.";
inline constexpr std::string_view kOriginUnreadable =
    "The SSH host could not read the Git origin. Check repository access and trusted SSH keys on "
    "that host.";
inline constexpr std::string_view kNotPublished = "Choose a branch published on origin.";
inline constexpr std::string_view kUnpublishedBase =
    "The selected local branch has commits not published on origin. Publish them or choose the "
    "origin branch.";
inline constexpr std::string_view kNotRegistered =
    "This worktree no longer belongs to the registered remote checkout.";
inline constexpr std::string_view kNewWorktreeDir = "Choose a new worktree directory.";
inline constexpr std::string_view kNeedsParent = "Choose a worktree with a parent directory.";
inline constexpr std::string_view kOutsideWorktree =
    "Choose a new directory outside the current worktree.";
inline constexpr std::string_view kLandDistinct =
    "Landing requires two distinct worktrees in the same repository.";
inline constexpr std::string_view kMergeDriver =
    "This worktree has a custom merge driver. Land the worker from its SSH terminal.";
}  // namespace texts

}  // namespace vesk::server::host
