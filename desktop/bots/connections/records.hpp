// The records of a bot's inbound connections: relay webhooks, direct webhooks served by the local
// receiver, and shared GitHub event connections. The views and the answer are what the front end
// sees; `Connection` is one element of `bot-connections.json`; `Created`, `Rotated` and `Readback`
// are the relay's answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/codec_extern.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/connections/git_event_grant.hpp"

namespace vesk::desktop::bots {

enum class ConnectionKind : uint8_t { Generic, Github, GithubEvents };
// clang-format off
VESK_JSON_ENUM(ConnectionKind, .module("vesk_ide_lib::bots::bot_connections")
    .variants(VESK_UNIT(Generic), VESK_UNIT(Github), VESK_UNIT(GithubEvents)))
// clang-format on

enum class DeliveryKind : uint8_t { Test, Received };
// clang-format off
VESK_JSON_ENUM(DeliveryKind, .module("vesk_ide_lib::bots::bot_connections")
    .variants(VESK_UNIT(Test), VESK_UNIT(Received)))
// clang-format on

struct ConnectionDelivery {
  uint64_t id = 0;  // a direct webhook's receipt number, which outgrows 32 bits
  uint32_t at = 0;  // seconds since the Unix epoch
  DeliveryKind kind = DeliveryKind::Test;
  std::optional<std::string> run_id;  // the trigger run the delivery started
  bool operator==(const ConnectionDelivery&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ConnectionDelivery, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(id), VESK_FIELD(at), VESK_FIELD(kind), VESK_FIELD(run_id)))
// clang-format on

// A connection as the front end lists it. It never carries a secret. The four optional fields are
// defaulted and left out when none, so an array of the values may end before them.
struct ConnectionView {
  std::string id;
  std::string relay;                     // the relay origin; empty for a direct webhook
  std::string url;                       // where the sender delivers
  std::optional<std::string> local_url;  // a direct webhook's address on the local receiver
  ConnectionKind kind = ConnectionKind::Generic;
  std::optional<uint8_t> signing_version;
  std::string repo;  // owner/name; empty when none
  bool enabled = false;
  bool tested = false;
  std::vector<ConnectionDelivery> recent;
  std::optional<bool> shared;
  std::optional<bool> needs_repository_access;
  bool operator==(const ConnectionView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ConnectionView, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(id), VESK_FIELD(relay), VESK_FIELD(url),
            VESK_FIELD(local_url).defaulted().skip_if_none(), VESK_FIELD(kind),
            VESK_FIELD(signing_version).defaulted().skip_if_none(), VESK_FIELD(repo),
            VESK_FIELD(enabled), VESK_FIELD(tested), VESK_FIELD(recent),
            VESK_FIELD(shared).defaulted().skip_if_none(),
            VESK_FIELD(needs_repository_access).defaulted().skip_if_none()))
VESK_JSON_EXTERN_CODEC(ConnectionView);
// clang-format on

// The answer of `bots_connections`: the bot's connections after the action, and a signing
// secret the action obtained, shown this once.
struct ConnectionUpdate {
  std::vector<ConnectionView> connections;
  std::optional<std::string> signing_secret;
  bool operator==(const ConnectionUpdate&) const = default;
};
// clang-format off
VESK_JSON_RECORD(ConnectionUpdate, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(connections), VESK_FIELD(signing_secret)))
// clang-format on

// One stored connection. `token` is the relay control token, a direct webhook's signing secret,
// or empty for a shared attachment; in the file it is sealed.
struct Connection {
  std::string bot;
  std::string incarnation;  // the bot folder's `.connections-owner` when it was made
  std::string token;
  uint64_t generation = 0;  // raised by every change
  ConnectionView view;
  std::optional<std::string> shared_id;  // the source connection of a shared attachment
  std::optional<GitEventGrant> github_grant;
  bool operator==(const Connection&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Connection, .module("vesk_ide_lib::bots::bot_connections")
    .rename(core::json::Rename::Snake)
    .fields(VESK_FIELD(bot), VESK_FIELD(incarnation).defaulted(), VESK_FIELD(token),
            VESK_FIELD(generation).defaulted(), VESK_FIELD(view),
            VESK_FIELD(shared_id).skip_if_none(), VESK_FIELD(github_grant).skip_if_none()))
VESK_JSON_EXTERN_CODEC(Connection);
// clang-format on

// The relay's answer to registering a hook.
struct Created {
  std::string id;
  std::string control_token;
  std::string signing_secret;
  std::optional<uint8_t> signing_version;
};
// clang-format off
VESK_JSON_RECORD(Created, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(id), VESK_FIELD(control_token), VESK_FIELD(signing_secret),
            VESK_FIELD(signing_version)))
// clang-format on

// The relay's answer to rotating a hook's secret.
struct Rotated {
  std::string signing_secret;
  std::optional<uint8_t> signing_version;
};
// clang-format off
VESK_JSON_RECORD(Rotated, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(signing_secret), VESK_FIELD(signing_version)))
// clang-format on

struct WireDelivery {
  uint32_t id = 0;
  uint32_t at = 0;
  DeliveryKind kind = DeliveryKind::Test;
  std::optional<uint64_t> run_id;
};
// clang-format off
VESK_JSON_RECORD(WireDelivery, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(id), VESK_FIELD(at), VESK_FIELD(kind), VESK_FIELD(run_id)))
// clang-format on

// The relay's read-back of one hook.
struct Readback {
  std::optional<uint8_t> signing_version;
  bool enabled = false;
  bool tested = false;
  std::vector<WireDelivery> deliveries;
};
// clang-format off
VESK_JSON_RECORD(Readback, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(signing_version), VESK_FIELD(enabled), VESK_FIELD(tested),
            VESK_FIELD(deliveries)))
// clang-format on

}  // namespace vesk::desktop::bots
