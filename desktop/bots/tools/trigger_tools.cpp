#include "desktop/bots/tools/trigger_tools.hpp"

#include <limits>
#include <utility>

#include "core/fs/lossy_utf8.hpp"
#include "core/json/json.hpp"
#include "desktop/bots/registry/tool_list.hpp"
#include "desktop/bots/tools/catalogue.hpp"

namespace vesk::desktop::bots {
namespace {

using json::Array;
using json::Object;
using json::Value;

Value typed(std::string_view type) {
  return Object{{"type", type}};
}

// {"type": "object", "properties", "required" when given, "additionalProperties": false}.
Value object_schema(Object properties, std::optional<Array> required = std::nullopt) {
  Object schema{{"type", "object"}, {"properties", std::move(properties)}};
  if (required) schema.append_new("required", std::move(*required));
  schema.append_new("additionalProperties", false);
  return schema;
}

Value definition(std::string_view name, std::string_view description, Value parameters) {
  return Object{
      {"name", name}, {"description", description}, {"parameters", std::move(parameters)}};
}

Value review_schema() {
  const Value comment =
      object_schema(Object{{"path", typed("string")},
                           {"line", typed("integer")},
                           {"side", Object{{"type", "string"}, {"enum", Array{"LEFT", "RIGHT"}}}},
                           {"body", typed("string")}},
                    Array{"path", "line", "side", "body"});
  return object_schema(Object{{"body", typed("string")},
                              {"comments", Object{{"type", "array"}, {"items", comment}}}},
                       Array{"body"});
}

struct Listed {
  std::string_view name;
  TriggerTool tool;
  bool takes_arguments;
};
constexpr Listed kListed[] = {
    {"bot_connector_list", TriggerTool::ConnectorList, false},
    {"bot_connector_read", TriggerTool::ConnectorRead, true},
    {kTriggerEventTool, TriggerTool::Event, false},
    {kTriggerReadPullTool, TriggerTool::ReadPull, true},
    {kTriggerRunCheckTool, TriggerTool::RunCheck, false},
    {kTriggerPublishTool, TriggerTool::Publish, true},
};

}  // namespace

Array trigger_tool_schemas() {
  Array out = connector_tools_only(build_bot_tools(BotToolCatalogue{bot_tool_schemas, {}}));
  out.push_back(definition(kTriggerEventTool,
                           "Read verified facts about the event that started this execution.",
                           object_schema(Object{})));
  out.push_back(definition(
      kTriggerReadPullTool,
      "Read this PR's metadata or one bounded diff page (set page starting at 1). No other PR "
      "may be selected.",
      object_schema(
          Object{{"page", Object{{"type", "integer"}, {"minimum", 1}, {"maximum", 10}}}})));
  out.push_back(definition(kTriggerRunCheckTool,
                           "Run the owner's preconfigured test profile for this PR's exact "
                           "commit. Do not claim tests ran unless the tool reports a result.",
                           object_schema(Object{})));
  out.push_back(definition(
      kTriggerPublishTool,
      "Publish one COMMENT review on this PR and exact revision if pre-authorized. Do not retry "
      "after an uncertain response.",
      object_schema(Object{{"baseSha", typed("string")}, {"review", review_schema()}},
                    Array{"baseSha", "review"})));
  return out;
}

std::string trigger_tools_guide(const std::filesystem::path& program) {
  return "Call an automation tool only as \"" + core::fs::to_lossy_utf8(program.native()) +
         "\" --cli <tool> '<arguments as JSON>'. Use only these definitions: " +
         json::to_string(Value(trigger_tool_schemas()));
}

TriggerCall select_trigger_tool(std::string_view name, const Value& arguments) {
  if (!arguments.is_object() || json::to_string(arguments).size() > kTriggerArgumentLimit) {
    return {std::nullopt, std::string(kTriggerArgumentsRefused)};
  }
  for (const Listed& listed : kListed) {
    if (listed.name.size() != name.size() || listed.name != name) continue;
    if (!listed.takes_arguments && !arguments.as_object().empty()) break;
    return {listed.tool, {}};
  }
  return {std::nullopt, std::string(kTriggerToolUnavailable)};
}

PullPageChoice read_pull_page_argument(const Value& arguments) {
  const Object& fields = arguments.as_object();
  const Value* page = arguments.get("page");
  const size_t known = page ? 1 : 0;
  if (fields.size() != known) return {std::nullopt, true};
  if (!page || page->is_null()) return {std::nullopt, false};
  if (page->kind() != Value::Kind::U64 || page->as_u64() > std::numeric_limits<uint32_t>::max()) {
    return {std::nullopt, true};
  }
  return {static_cast<uint32_t>(page->as_u64()), false};
}

}  // namespace vesk::desktop::bots
