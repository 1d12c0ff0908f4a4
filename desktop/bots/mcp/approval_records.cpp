#include "desktop/bots/mcp/approval_records.hpp"

#include "desktop/bots/conversations/engine.hpp"
#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::bots {

std::string conversation_turn_key(const std::string& bot, const ConversationRef& conversation) {
  const BotConversation of = conversation.kind == ConversationKind::Channel
                                 ? BotConversation::of_channel(bot, conversation.id)
                                 : BotConversation::thread(bot, conversation.id);
  return of.conversation_key();
}

std::optional<McpApprovalsChanged> conversation_of_turn_key(std::string_view key) {
  const std::optional<teams::WorkOrigin> origin = teams::parse_work_origin(key);
  if (!origin) return std::nullopt;
  return McpApprovalsChanged{
      origin->bot_id,
      {origin->channel ? ConversationKind::Channel : ConversationKind::Thread,
       origin->conversation_id}};
}

}  // namespace vesk::desktop::bots
