#include "github/broker_summary_read.hpp"

#include <stdexcept>

namespace vesk::github {

std::string cut_to_characters(std::string_view text, size_t characters) {
  size_t pos = 0;
  for (size_t count = 0; pos < text.size() && count < characters; ++count) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  return std::string(text.substr(0, pos));
}

std::string read_broker_summary_text(const BrokerClient& client, const std::string& grant_token,
                                     uint64_t installation_id, uint64_t repository_id) {
  auto result = broker_summary(client, grant_token);
  if (auto* kind = std::get_if<BrokerErrorKind>(&result)) throw std::runtime_error(broker_error_text(*kind));
  const auto& summary = std::get<GitHubSummary>(result);
  if (summary.repository.id != repository_id || summary.repository.installation_id != installation_id) {
    throw std::runtime_error(kConnectionChanged);
  }
  std::string text;
  try {
    text = ::vesk::core::json::to_string(summary);
  } catch (...) {
    throw std::runtime_error(kSummaryUnreadable);
  }
  return cut_to_characters(text, kConnectorAnswerCharacters);
}

}  // namespace vesk::github
