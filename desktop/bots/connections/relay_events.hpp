// The event feed of a relay hook and the payload projection of a webhook rule: a page of events
// is taken only when every event in it is well formed and belongs to the connection, and the
// connection is still the enabled, tested one it was when the page was asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec_extern.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/connections/connections.hpp"
#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/connections/trigger_webhook_payload.hpp"

namespace vesk::desktop::bots {

inline constexpr size_t kRelayPageEvents = 200;
inline constexpr std::string_view kRelaySourceInactive =
    "Enable the signed connection before using it as a trigger source.";
inline constexpr std::string_view kInvalidEventMetadata =
    "The connection returned invalid event metadata.";

// One page of a hook's events, oldest first.
struct Feed {
  std::vector<TriggerEvent> events;
  int64_t replay_floor = 0;  // the relay keeps only the events after this id
  int64_t latest_id = 0;     // the relay's newest event
  bool operator==(const Feed&) const = default;
};
// clang-format off
VESK_JSON_RECORD(Feed, .module("vesk_ide_lib::bots::bot_connections")
    .fields(VESK_FIELD(events), VESK_FIELD(replay_floor), VESK_FIELD(latest_id)))
VESK_JSON_EXTERN_CODEC(Feed);
// clang-format on

// The rule whose projection of the payload a page carries.
struct RelayProjection {
  std::string rule_id;
  std::string revision;
};

// The page read from JSON. Throws json::Error with the reader's message.
Feed read_relay_event_page(std::string_view text);

// Not empty, without surrounding white space or control characters, at most `limit` bytes.
bool is_clean_text(std::string_view text, size_t limit);

// Throws ConnectionError "The connection returned invalid event metadata." for an event whose
// facts do not fit its kind.
void validate_relay_event(const TriggerEvent& event);

// The events after `cursor` of the bot's relay connection. Throws ConnectionError.
Feed fetch_relay_events(BotConnections& store, std::string_view bot, std::string_view incarnation,
                        std::string_view source_id, int64_t cursor,
                        const std::optional<RelayProjection>& projection);

// Sets (or, without a configuration, clears) the rule's projection on its relay hook; the relay's
// latest event id, 0 when nothing had to be sent. Throws ConnectionError.
int64_t update_relay_projection(BotConnections& store, std::string_view bot,
                                std::string_view incarnation, std::string_view source_id,
                                std::string_view rule_id, std::string_view revision,
                                const std::optional<WebhookPayloadConfig>& configuration);

}  // namespace vesk::desktop::bots
