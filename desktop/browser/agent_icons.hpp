// The agents' icons for the pointer badge: view-box size and filled paths with their colours, read
// once from the artwork the front end draws too (web/src/workspace/agent-icons.json, built in).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/browser/agent_icon_path.hpp"

namespace vesk::desktop::browser {

struct IconPath {
  std::vector<PathCommand> commands;
  uint32_t fill = 0;  // 0xRRGGBB
};

struct AgentIcon {
  double width = 0, height = 0;
  std::vector<IconPath> paths;
};

using AgentIconSet = std::map<std::string, AgentIcon, std::less<>>;

// The icon set of an icon JSON text: {agent: {width, height, paths: [{fill: "#RRGGBB", d}]}}. A
// path whose colour is not "#" and six hexadecimal digits is left out. Throws json::Error for text
// of another form.
AgentIconSet read_agent_icons(std::string_view json_text);

// The built-in set, made on first use and shared read-only afterwards.
const AgentIconSet& agent_icons();

// The agent's icon, or null for an agent without one.
const AgentIcon* agent_icon(std::string_view agent);

}  // namespace vesk::desktop::browser
