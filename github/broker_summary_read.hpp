// A bot's repository summary through the broker: the "v1/summary" read, checked to name the
// granted repository, written as compact JSON and cut to 22,000 characters for the bot.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "github/broker_client.hpp"

namespace vesk::github {

inline constexpr size_t kConnectorAnswerCharacters = 22'000;
inline constexpr const char* kConnectionChanged = "This connection changed. Open it again before continuing.";
inline constexpr const char* kSummaryUnreadable = "Could not read the GitHub summary.";

// The text's first `characters` Unicode scalar values, never cut inside one.
std::string cut_to_characters(std::string_view text, size_t characters);

// The summary's JSON text, or a failure sentence (thrown as std::runtime_error): the broker
// kind's text, kConnectionChanged when the summary names another repository or installation, or
// kSummaryUnreadable when it cannot be written.
std::string read_broker_summary_text(const BrokerClient& client, const std::string& grant_token,
                                     uint64_t installation_id, uint64_t repository_id);

}  // namespace vesk::github
