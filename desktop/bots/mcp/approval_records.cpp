#include "desktop/bots/mcp/approval_records.hpp"

#include "desktop/bots/conversations/engine.hpp"

namespace vesk::desktop::bots {

std::string conversation_turn_key(const std::string& bot, const ConversationRef& conversation) {
  const BotConversation of = conversation.kind == ConversationKind::Channel
                                 ? BotConversation::of_channel(bot, conversation.id)
                                 : BotConversation::thread(bot, conversation.id);
  return of.conversation_key();
}

std::optional<McpApprovalsChanged> conversation_of_turn_key(std::string_view key) {
  constexpr std::string_view kPrefix = "bot:";
  if (!key.starts_with(kPrefix)) return std::nullopt;
  key.remove_prefix(kPrefix.size());
  const size_t colon = key.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == key.size()) {
    return std::nullopt;
  }
  McpApprovalsChanged changed;
  changed.bot = std::string(key.substr(0, colon));
  std::string_view rest = key.substr(colon + 1);
  if (rest.starts_with("ch-") && rest.size() > 3) {
    changed.conversation = {ConversationKind::Channel, std::string(rest.substr(3))};
  } else {
    changed.conversation = {ConversationKind::Thread, std::string(rest)};
  }
  return changed;
}

}  // namespace vesk::desktop::bots
