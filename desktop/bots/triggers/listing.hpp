// The answer of `bots_triggers`: the bot's rules, the connections they can listen to and the
// recent runs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/bots/connections/records.hpp"
#include "desktop/bots/connections/trigger_records.hpp"

namespace vesk::desktop::bots {

// A connection offered as a rule's source.
struct TriggerSource {
  std::string id;
  std::string label;
  ConnectionKind kind = ConnectionKind::Generic;
  // Enabled and tested.
  bool active = false;
  // The field paths of the last delivery a direct webhook accepted (names only, never values).
  std::optional<std::vector<std::string>> last_delivery_fields;
  bool operator==(const TriggerSource&) const = default;
};
// clang-format off
VESK_JSON_RECORD(TriggerSource, .module("vesk_ide_lib::bots::bot_triggers")
    .fields(VESK_FIELD(id), VESK_FIELD(label), VESK_FIELD(kind), VESK_FIELD(active),
            VESK_FIELD(last_delivery_fields).skip_if_none()))
// clang-format on

struct BotTriggerView {
  std::vector<TriggerView> triggers;
  std::vector<TriggerSource> sources;
  // Newest first.
  std::vector<TriggerRunView> runs;
  // Relay webhook cleanup is still pending for the bot.
  std::optional<bool> projection_cleanup_pending;
  bool operator==(const BotTriggerView&) const = default;
};
// clang-format off
VESK_JSON_RECORD(BotTriggerView, .module("vesk_ide_lib::bots::bot_triggers")
    .fields(VESK_FIELD(triggers), VESK_FIELD(sources), VESK_FIELD(runs),
            VESK_FIELD(projection_cleanup_pending).skip_if_none()))
// clang-format on
VESK_JSON_EXTERN_CODEC(BotTriggerView);

// The sources a rule may name among the bot's connections: every one but GitHub CI webhooks,
// in their order. A direct webhook is labelled "Direct webhook", another by its repository, or
// "Signed webhook" when it has none.
std::vector<TriggerSource> trigger_sources(std::span<const ConnectionView> connections);

std::string write_bot_trigger_view(const BotTriggerView& view);

}  // namespace vesk::desktop::bots
