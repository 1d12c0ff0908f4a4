// The request of `bots_connections`: one change or query on a bot's inbound connections, an object
// tagged by "action". Every field of a variant is required; keys a variant does not name are
// skipped. The reader makes no check on the values: the action does.
#pragma once

#include <string>
#include <variant>

#include "core/json/codec_extern.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/connections/records.hpp"

namespace vesk::desktop::bots {

namespace connection_action {
struct List {
  bool operator==(const List&) const = default;
};
struct Create {
  std::string relay;
  std::string token;
  ConnectionKind kind = ConnectionKind::Generic;
  std::string repo;
  bool operator==(const Create&) const = default;
};
struct CreateGitHubEvents {
  std::string relay;
  std::string token;
  std::string repository_id;
  bool operator==(const CreateGitHubEvents&) const = default;
};
struct ReusableGitHubEvents {
  std::string repository_id;
  bool operator==(const ReusableGitHubEvents&) const = default;
};
struct AttachGitHubEvents {
  std::string source_id;
  std::string repository_id;
  bool operator==(const AttachGitHubEvents&) const = default;
};
struct CreateDirect {
  std::string public_origin;
  bool operator==(const CreateDirect&) const = default;
};
struct Test {
  std::string id;
  bool operator==(const Test&) const = default;
};
struct SetEnabled {
  std::string id;
  bool enabled = false;
  bool operator==(const SetEnabled&) const = default;
};
struct Rotate {
  std::string id;
  bool operator==(const Rotate&) const = default;
};
struct Remove {
  std::string id;
  bool operator==(const Remove&) const = default;
};
struct Refresh {
  std::string id;
  bool operator==(const Refresh&) const = default;
};
}  // namespace connection_action

struct ConnectionAction
    : std::variant<
          connection_action::List, connection_action::Create, connection_action::CreateGitHubEvents,
          connection_action::ReusableGitHubEvents, connection_action::AttachGitHubEvents,
          connection_action::CreateDirect, connection_action::Test, connection_action::SetEnabled,
          connection_action::Rotate, connection_action::Remove, connection_action::Refresh> {
  using variant::variant;
};
// clang-format off
VESK_JSON_ENUM(ConnectionAction, .module("vesk_ide_lib::bots::bot_connections")
    .field_rename(::vesk::core::json::Rename::Camel)
    .tag("action")
    .variants(
        VESK_UNIT_ALT(connection_action::List),
        VESK_STRUCT_ALT(connection_action::Create,
            VESK_FIELD(relay), VESK_FIELD(token), VESK_FIELD(kind), VESK_FIELD(repo)),
        VESK_STRUCT_ALT(connection_action::CreateGitHubEvents,
            VESK_FIELD(relay), VESK_FIELD(token), VESK_FIELD(repository_id)),
        VESK_STRUCT_ALT(connection_action::ReusableGitHubEvents, VESK_FIELD(repository_id)),
        VESK_STRUCT_ALT(connection_action::AttachGitHubEvents,
            VESK_FIELD(source_id), VESK_FIELD(repository_id)),
        VESK_STRUCT_ALT(connection_action::CreateDirect, VESK_FIELD(public_origin)),
        VESK_STRUCT_ALT(connection_action::Test, VESK_FIELD(id)),
        VESK_STRUCT_ALT(connection_action::SetEnabled, VESK_FIELD(id), VESK_FIELD(enabled)),
        VESK_STRUCT_ALT(connection_action::Rotate, VESK_FIELD(id)),
        VESK_STRUCT_ALT(connection_action::Remove, VESK_FIELD(id)),
        VESK_STRUCT_ALT(connection_action::Refresh, VESK_FIELD(id))))
VESK_JSON_EXTERN_CODEC(ConnectionAction);
// clang-format on

}  // namespace vesk::desktop::bots
