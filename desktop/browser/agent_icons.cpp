#include "desktop/browser/agent_icons.hpp"

#include <optional>

#include "core/json/json.hpp"

namespace vesk::desktop::browser {

extern const std::string_view kAgentIconsJson;

namespace {

struct IconPathText {
  std::string fill;
  std::string d;
};
struct AgentIconText {
  double width = 0;
  double height = 0;
  std::vector<IconPathText> paths;
};
VESK_JSON_RECORD(IconPathText, .module("vesk_ide_lib::browser::agent_icons")
                                   .fields(VESK_FIELD(fill), VESK_FIELD(d)))
VESK_JSON_RECORD(AgentIconText,
                 .module("vesk_ide_lib::browser::agent_icons")
                     .fields(VESK_FIELD(width), VESK_FIELD(height), VESK_FIELD(paths)))

std::optional<uint32_t> hex_colour(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  uint32_t value = 0;
  for (char c : text.substr(1)) {
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

AgentIconSet read_agent_icons(std::string_view json_text) {
  const auto texts = core::json::from_str<std::map<std::string, AgentIconText>>(json_text);
  AgentIconSet icons;
  for (const auto& [agent, text] : texts) {
    AgentIcon icon{text.width, text.height, {}};
    for (const IconPathText& path : text.paths) {
      if (const std::optional<uint32_t> fill = hex_colour(path.fill)) {
        icon.paths.push_back({parse_icon_path(path.d), *fill});
      }
    }
    icons.emplace(agent, std::move(icon));
  }
  return icons;
}

const AgentIconSet& agent_icons() {
  static const AgentIconSet icons = read_agent_icons(kAgentIconsJson);
  return icons;
}

const AgentIcon* agent_icon(std::string_view agent) {
  const AgentIconSet& icons = agent_icons();
  const auto found = icons.find(agent);
  return found == icons.end() ? nullptr : &found->second;
}

}  // namespace vesk::desktop::browser
