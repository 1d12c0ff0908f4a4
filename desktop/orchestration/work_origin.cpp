#include "desktop/orchestration/work_origin.hpp"

namespace vesk::desktop::orchestration {

std::optional<std::string> work_origin_of(std::string_view text) {
  auto origin = parse_work_origin(text);
  if (!origin) return std::nullopt;
  return std::move(origin->bot_id);
}

bool is_auto_conversation_id(std::string_view id) {
  if (id.size() != 37 || !id.starts_with("auto-")) return false;
  for (char c : id.substr(5)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vesk::desktop::orchestration
