// The user message of a triggered turn: a fixed preamble, the owner's configuration (the
// trigger's instructions and the text of each skill it refers to) and the event's facts as JSON.
#pragma once

#include <string>
#include <string_view>

#include "desktop/bots/connections/trigger_records.hpp"
#include "desktop/bots/registry/no_follow_files.hpp"
#include "desktop/bots/triggers/refusal.hpp"

namespace vesk::desktop::bots {

inline constexpr size_t kTriggerSkillContentLimit = 16384;
inline constexpr std::string_view kSkillContentTooLarge =
    "Trigger skill content cannot exceed 16 KiB.";
inline constexpr std::string_view kPayloadMismatch =
    "The event does not match the trigger's webhook payload rules.";

// The prompt, or a TriggerRefusal: an event whose webhook context does not fit the rule (a
// webhook rule needs a `webhook.received` event whose context the rule could have selected, any
// other rule an event without one), a skill reference that is not an enabled skill of the bot,
// or skill texts over 16384 bytes together.
std::string build_trigger_prompt(const TriggerConfig& config, const TriggerEvent& event,
                                 const HeldFolder& bot);

}  // namespace vesk::desktop::bots
