#include "desktop/orchestration/work_origin.hpp"

namespace vesk::desktop::orchestration {

std::optional<WorkOrigin> parse_work_origin(std::string_view text) {
  constexpr std::string_view kPrefix = "bot:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = text.substr(kPrefix.size());
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view bot = rest.substr(0, colon);
  const std::string_view conversation = rest.substr(colon + 1);
  if (conversation.empty() || conversation.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  if (conversation.starts_with("ch-")) {
    if (conversation.size() == 3) return std::nullopt;
    return WorkOrigin{WorkOrigin::Kind::Channel, std::string(bot),
                      std::string(conversation.substr(3))};
  }
  return WorkOrigin{WorkOrigin::Kind::Thread, std::string(bot), std::string(conversation)};
}

std::optional<std::string> work_origin_of(std::string_view text) {
  auto origin = parse_work_origin(text);
  if (!origin) return std::nullopt;
  return std::move(origin->bot);
}

std::string work_origin_text(const WorkOrigin& origin) {
  return "bot:" + origin.bot + ":" +
         (origin.kind == WorkOrigin::Kind::Channel ? "ch-" : "") + origin.conversation;
}

bool is_auto_conversation_id(std::string_view id) {
  if (id.size() != 37 || !id.starts_with("auto-")) return false;
  for (char c : id.substr(5)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vesk::desktop::orchestration
