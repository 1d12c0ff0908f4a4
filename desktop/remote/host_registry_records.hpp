// The saved remote hosts and the checkouts saved on them, as the front end and the old registry
// files see them. A host's connection state lives with its live connection and is never stored:
// every host read from the database is offline, without detail.
#pragma once

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "desktop/remote/connection_status.hpp"
#include "rpc/remote_checkout.hpp"

namespace vesk::desktop::remote {
namespace json = vesk::core::json;

struct RemoteHost {
  std::string id;     // lowercase hyphenated UUID
  std::string label;  // stored trimmed
  std::string alias;  // the SSH alias; fixed once the host exists
  std::optional<std::string> server_directory;
  ConnectionStatus status = ConnectionStatus::Offline;
  std::optional<std::string> connection_detail;
  bool operator==(const RemoteHost&) const = default;
};
// clang-format off
VESK_JSON_RECORD(RemoteHost,
    .module("vesk_ide_lib::remote::hosts")
    .object_only()
    .fields(VESK_FIELD(id), VESK_FIELD(label), VESK_FIELD(alias),
            VESK_FIELD(server_directory).defaulted(), VESK_FIELD(status).defaulted(),
            VESK_FIELD(connection_detail).defaulted()))
// clang-format on

// One checkout saved on a host: a remote worktree of a local project, or an SSH project.
struct RemoteWorkspace {
  std::string id;  // random UUID, given at the first save
  std::string host_id;
  rpc::RemoteCheckout checkout;
  std::optional<std::string> linked_repo_id;  // the local project it is a worktree of
  std::optional<std::string> scope_id;        // the sidebar folder that shows the SSH project
  std::optional<std::string> display_name;
  bool operator==(const RemoteWorkspace&) const = default;
};
// clang-format off
VESK_JSON_RECORD(RemoteWorkspace,
    .module("vesk_ide_lib::remote")
    .object_only()
    .fields(VESK_FIELD(id), VESK_FIELD(host_id), VESK_FIELD(checkout),
            VESK_FIELD(linked_repo_id).defaulted(), VESK_FIELD(scope_id).defaulted(),
            VESK_FIELD(display_name).defaulted()))
// clang-format on

}  // namespace vesk::desktop::remote
