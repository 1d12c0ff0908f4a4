// One git checkout on a remote host, as vesk-server reads it: the answer of inspect, clone,
// bootstrap and createWorktree, and the worktree every worktree request acts on.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"

namespace vesk::rpc {

struct RemoteCheckout {
  std::string path;            // the checkout's root on the host, absolute
  std::string git_common_dir;  // its git common directory on the host
  std::string git_identity;    // that directory's device and inode numbers, "dev:ino"
  std::optional<std::string> branch;  // none on a detached HEAD
  std::string head;
  bool operator==(const RemoteCheckout&) const = default;
};
VESK_JSON_RECORD(RemoteCheckout,
    .module("vesk_server::rpc")
    .fields(VESK_FIELD(path), VESK_FIELD(git_common_dir), VESK_FIELD(git_identity),
            VESK_FIELD(branch), VESK_FIELD(head)))

}  // namespace vesk::rpc
