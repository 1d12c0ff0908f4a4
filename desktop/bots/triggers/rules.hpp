// A bot's trigger rules: listing them with their sources and recent runs, saving a new or changed
// rule, enabling or disabling one and removing one, each answered with the bot's whole view.
// Rules are addressed by (id, bot, owner) with the owner read from the bot folder's marker at the
// time of the request, so the rules of an earlier bot of the same id are never touched. A request
// that changes something holds the store's projection lock for its whole run and makes its
// changes in one BEGIN IMMEDIATE transaction; a refusal writes nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/sqlite/connection.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/connections/trigger_request.hpp"
#include "desktop/bots/triggers/listing.hpp"
#include "desktop/bots/triggers/store.hpp"

namespace vesk::desktop::bots {

// At most this many rules per bot and owner.
inline constexpr int64_t kMaxTriggerRules = 24;
// Enabling a payload rule on a relay connection waits while this many clean-ups are pending.
inline constexpr int64_t kMaxPendingProjectionCleanups = 256;

inline constexpr const char* kTriggerGone = "This trigger or connection is no longer available.";
inline constexpr const char* kTooManyTriggers = "Remove an existing trigger before adding another.";
inline constexpr const char* kInvalidTriggerConfig =
    "Check the trigger's name, events, filters and instructions.";
inline constexpr const char* kSourceNotActive =
    "Enable the signed connection before using it as a trigger source.";
inline constexpr const char* kProjectionCleanupPending =
    "The relay needs to finish pending webhook cleanup before enabling more field selections.";

// The body of `bots_triggers`: runs the request for the bot and answers its view afterwards.
BotTriggerView apply_trigger_request(TriggerStore& store, std::string_view bot,
                                     const TriggerRequest& request);

// The bot's rules (creation order), its trigger sources and its newest 30 runs. Without an owner
// the lists are empty and the database is not opened. Rows that no longer read are left out with
// a warning.
BotTriggerView list_bot_triggers(TriggerStore& store, std::string_view bot,
                                 const std::optional<std::string>& owner);

struct LoadedTriggerRule {
  bool enabled = false;
  std::string revision;
  int64_t cursor = 0;
  TriggerConfig config;
};

// The rule of this bot and owner; "This trigger or connection is no longer available." when there
// is none.
LoadedTriggerRule load_trigger_rule(TriggerStore& store, std::string_view id, std::string_view bot,
                                    std::string_view owner);

// Refuses a configuration that the source cannot take or that breaks a limit.
void validate_trigger_config(const TriggerConfig& config, const TriggerSource& source);

// Queues the removal of a relay projection (inside the caller's transaction); a row that is
// there already stays as it is.
void insert_projection_cleanup(core::sqlite::Connection& db, std::string_view bot,
                               std::string_view owner, std::string_view source,
                               std::string_view rule, std::string_view revision);

// Whether the relay loop polls the rule's source: the connection exists and is no direct webhook.
// A failed look-up is false.
bool rule_polls_relay(TriggerStore& store, std::string_view bot, std::string_view owner,
                      const TriggerConfig& config);

}  // namespace vesk::desktop::bots
