#include "desktop/bots/triggers/listing.hpp"

namespace vesk::desktop::bots {

VESK_JSON_DEFINE_CODEC(BotTriggerView);

std::vector<TriggerSource> trigger_sources(std::span<const ConnectionView> connections) {
  std::vector<TriggerSource> sources;
  for (const ConnectionView& connection : connections) {
    if (connection.kind == ConnectionKind::Github) continue;
    std::string label = connection.local_url      ? "Direct webhook"
                        : connection.repo.empty() ? "Signed webhook"
                                                  : connection.repo;
    sources.push_back(TriggerSource{connection.id, std::move(label), connection.kind,
                                    connection.enabled && connection.tested});
  }
  return sources;
}

std::string write_bot_trigger_view(const BotTriggerView& view) {
  return core::json::to_string(view);
}

}  // namespace vesk::desktop::bots
