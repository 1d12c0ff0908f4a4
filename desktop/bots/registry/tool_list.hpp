// The tools a bot's ordinary turn offers its model, and the same list decides which tool calls a
// bot may make: the bot's own tools, the configuration proposal tool, the connector and GitHub
// review tools, then the team tools as bots take them. The list is the same for every bot and is
// built anew for each use.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

// The lists that the bot tool catalogue owns: the bot's own tools, which open the list, and the
// tools of a trigger execution's thread. A missing function gives no tools.
struct BotToolCatalogue {
  std::function<json::Array()> own_tools;
  std::function<json::Array()> trigger_tools;
};

// The four connector and GitHub review tools, in their order.
json::Array connector_tool_definitions();

// The catalogue's own tools, `bot_configure`, the connector tools, then the team tools without
// `vesk_report` and with `vesk_worker_start` requiring memberId, agent and worktree.
json::Array build_bot_tools(const BotToolCatalogue& catalogue);

// The tools an agent working under `origin` may call: a bot thread "auto-" + 32 lower-case
// hexadecimal digits gets the trigger tools, any other bot thread or channel the bot list, and
// no origin, or one that is no bot's, the full agent list.
json::Array tools_for_origin(std::optional<std::string_view> origin,
                             const BotToolCatalogue& catalogue);

}  // namespace vesk::desktop::bots
