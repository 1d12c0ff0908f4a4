// The tools of a triggered turn: the bot's two connector tools as a direct chat has them, then
// the four trigger tools, which act only on the execution's own event, pull request, test run
// and review. The answers of their calls are MCP text results.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

inline constexpr std::string_view kTriggerEventTool = "bot_trigger_event";
inline constexpr std::string_view kTriggerReadPullTool = "bot_trigger_read_pull_request";
inline constexpr std::string_view kTriggerRunCheckTool = "bot_trigger_run_check";
inline constexpr std::string_view kTriggerPublishTool = "bot_trigger_publish_review";

inline constexpr size_t kTriggerArgumentLimit = 45056;
inline constexpr std::string_view kTriggerArgumentsRefused = "Check the trigger tool arguments.";
inline constexpr std::string_view kTriggerToolUnavailable =
    "That tool is not available during a triggered turn.";
inline constexpr std::string_view kDiffPageOnly = "Only a diff page can be selected.";

// The six definitions: `bot_connector_list`, `bot_connector_read`, then the trigger tools.
json::Array trigger_tool_schemas();

// How a triggered turn calls its tools through `program`, with their definitions as compact JSON:
// the part of an automatic turn's system prompt that stands for the program's skill.
std::string trigger_tools_guide(const std::filesystem::path& program);

// The tools the trigger dispatcher answers.
enum class TriggerTool { ConnectorList, ConnectorRead, Event, ReadPull, RunCheck, Publish };

// The tool of a call with these arguments, or the refusal text: arguments that are no object or
// whose compact text is over 45056 bytes, a name outside the list, or a tool without parameters
// called with any field.
struct TriggerCall {
  std::optional<TriggerTool> tool;
  std::string refusal;
};
TriggerCall select_trigger_tool(std::string_view name, const json::Value& arguments);

// The diff page a `bot_trigger_read_pull_request` call asks for (none: the metadata), or the
// refusal text for any field but `page` or a page that is no unsigned 32-bit integer.
struct PullPageChoice {
  std::optional<uint32_t> page;
  bool refused = false;
};
PullPageChoice read_pull_page_argument(const json::Value& arguments);

}  // namespace vesk::desktop::bots
