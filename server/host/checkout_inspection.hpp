// Describing an existing git checkout on the host: the answer of `inspect`, and of `clone`,
// `bootstrap` and `createWorktree` for the worktree each has just made. Reads only; every git
// call is the local form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "rpc/remote_checkout.hpp"

namespace vesk::server::host {

// The common git directory of a checkout root and its identity "<device>:<inode>".
struct CheckoutRoot {
  std::filesystem::path git_common_dir;  // canonical
  std::string git_identity;
};

// For a canonical directory: git's top level must be that directory itself ("Choose the root of
// a Git checkout, not a subdirectory."); the common directory is resolved, canonicalised and
// must still be a directory. Throws CheckoutError.
CheckoutRoot resolve_checkout_root(const std::filesystem::path& canonical_dir);

// The checkout at `path` (an absolute host path): canonical root, common directory, identity,
// the branch HEAD names (none when detached) and the HEAD commit ("" before the first commit).
// Throws CheckoutError.
rpc::RemoteCheckout inspect_checkout(std::string_view path);

}  // namespace vesk::server::host
