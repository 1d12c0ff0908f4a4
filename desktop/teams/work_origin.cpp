#include "desktop/teams/work_origin.hpp"

namespace vesk::desktop::teams {

std::optional<WorkOrigin> parse_work_origin(std::string_view text) {
  constexpr std::string_view kPrefix = "bot:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = text.substr(kPrefix.size());
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view bot_id = rest.substr(0, colon);
  std::string_view last = rest.substr(colon + 1);
  if (bot_id.empty() || last.empty() || last.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  WorkOrigin origin;
  origin.bot_id = std::string(bot_id);
  if (last.starts_with("ch-")) {
    last.remove_prefix(3);
    if (last.empty()) return std::nullopt;
    origin.channel = true;
  }
  origin.conversation_id = std::string(last);
  return origin;
}

std::string work_origin_key(const WorkOrigin& origin) {
  return "bot:" + origin.bot_id + ":" + origin_conversation_part(origin);
}

std::optional<std::string> origin_of_bot(const std::optional<std::string>& text,
                                         std::string_view bot_id) {
  if (!text) return std::nullopt;
  const std::optional<WorkOrigin> origin = parse_work_origin(*text);
  if (!origin || origin->bot_id != bot_id) return std::nullopt;
  return text;
}

std::string origin_conversation_part(const WorkOrigin& origin) {
  return origin.channel ? "ch-" + origin.conversation_id : origin.conversation_id;
}

ConversationRef origin_conversation_ref(const WorkOrigin& origin) {
  if (origin.channel) return ChannelRef{origin.conversation_id};
  return std::pair<std::string, std::string>(origin.bot_id, origin.conversation_id);
}

}  // namespace vesk::desktop::teams
