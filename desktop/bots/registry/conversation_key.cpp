#include "desktop/bots/registry/conversation_key.hpp"

namespace vesk::desktop::bots {

std::string conversation_label(const ConversationKey& key) {
  if (const auto* thread = std::get_if<ThreadConversation>(&key)) {
    return "bot:" + thread->bot + ":" + thread->thread;
  }
  return "channel:" + std::get<ChannelConversation>(key).channel;
}

std::optional<ConversationKey> parse_conversation_key(std::string_view text) {
  constexpr std::string_view kBot = "bot:";
  constexpr std::string_view kChannel = "channel:";
  if (text.starts_with(kBot)) {
    const std::string_view rest = text.substr(kBot.size());
    const size_t colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view thread = rest.substr(colon + 1);
    if (thread.empty() || thread.find(':') != std::string_view::npos) return std::nullopt;
    return ThreadConversation{std::string(rest.substr(0, colon)), std::string(thread)};
  }
  if (text.starts_with(kChannel)) {
    const std::string_view channel = text.substr(kChannel.size());
    if (channel.empty() || channel.find(':') != std::string_view::npos) return std::nullopt;
    return ChannelConversation{std::string(channel)};
  }
  return std::nullopt;
}

}  // namespace vesk::desktop::bots
