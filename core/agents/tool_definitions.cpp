#include "core/agents/tool_definitions.hpp"

#include <utility>

#include "core/agents/browser_tools.hpp"
#include "core/agents/team_tool_families.hpp"

namespace vesk::core::agents {

using json::Array;
using json::Object;
using json::Value;

namespace team_tools {

Value typed(std::string_view type) {
  return Object{{"type", type}};
}

Value described(std::string_view type, std::string_view description) {
  return Object{{"type", type}, {"description", description}};
}

Value names(std::initializer_list<std::string_view> values) {
  Array out;
  for (auto v : values) out.emplace_back(v);
  return out;
}

Value enumerated(std::string_view type, std::initializer_list<std::string_view> values,
                 std::string_view description) {
  Object out{{"type", type}, {"enum", names(values)}};
  if (!description.empty()) out.append_new("description", description);
  return out;
}

Value object_schema(Object properties, std::initializer_list<std::string_view> required,
                    bool with_required) {
  Object out{{"type", "object"}, {"properties", std::move(properties)}};
  if (with_required) out.append_new("required", names(required));
  return out;
}

Value agent_field(std::string_view description) {
  return enumerated("string", {"claude", "codex", "opencode", "omp"}, description);
}

Value member_id_field(std::string_view description) {
  return description.empty() ? typed("string") : described("string", description);
}

}  // namespace team_tools

Value tool_definition(std::string_view name, std::string_view description, Value input_schema) {
  return Object{{"name", name},
                {"description", description},
                {"inputSchema", std::move(input_schema)},
                {"annotations", Object{{"readOnlyHint", false}, {"openWorldHint", false}}}};
}

Object member_fields_schema() {
  using namespace team_tools;
  return Object{
      {"role", described("string", "What the member is, in a few words.")},
      {"task", described("string", "What the member must do, in full.")},
      {"acceptance", described("string", "When the task counts as done.")},
      {"dependsOn",
       Object{{"type", "array"},
              {"items", typed("string")},
              {"description",
               "Ids, or keys of other members of the same list, whose tasks must be done first."}}},
      {"key", described("string",
                        "A name for this member within the list, so another member of the list "
                        "can depend on it.")},
      {"start", described("boolean",
                          "Starts its worker now when what it waits for is done, otherwise once "
                          "it is released. Needs agent.")},
      {"agent", agent_field("The agent that runs the worker. Needed when start is true.")},
  };
}

Value effort_field_schema() {
  return team_tools::enumerated(
      "string", {"low", "medium", "high", "xhigh", "max"},
      "How hard the agent thinks. Claude and Codex take it; other agents ignore it.");
}

Value note_schema(Object properties, std::initializer_list<std::string_view> required_names) {
  properties.append_new(
      "worktree",
      team_tools::described("string",
                            "Only when you are in the teams of several worktrees: the one whose "
                            "notes these are."));
  return team_tools::object_schema(std::move(properties), required_names);
}

Array team_tool_definitions() {
  using namespace team_tools;
  Array out;
  out.reserve(22);
  for (auto make :
       {member_add,  member_dismiss, team_read,      worker_start, worker_read, ask,
        member_ask,  assign,         worker_replace, worker_land,  role_list,   role_save,
        role_delete, note_read,      note_write,     note_edit,    note_delete, note_link,
        note_unlink, report,         check,          worker_stop}) {
    out.push_back(make());
  }
  return out;
}

Array all_tool_definitions() {
  Array out = browser_tool_list();
  for (Value& tool : team_tool_definitions()) out.push_back(std::move(tool));
  return out;
}

Array orchestration_tool_definitions() {
  using namespace team_tools;
  Array out = team_tool_definitions();
  for (Value& tool : out) {
    if (tool.get("name")->as_string() != "vesk_member_add") continue;
    Object& properties = tool.as_object().find("inputSchema")->as_object().find("properties")->as_object();
    Object target{
        {"type", "object"},
        {"description",
         "For bots: override the default with a registered project. Use exact IDs and checkout "
         "key from bot_list_workspaces. For a host-specific checkout specify both hostId and "
         "worktree. Do not combine with parentId. A saved default never grants access."},
        {"properties", Object{{"projectId", typed("string")},
                              {"worktree", typed("string")},
                              {"hostId", typed("string")}}},
        {"required", names({"projectId"})},
        {"additionalProperties", false}};
    // `target` comes right after `members`, the last of the agent list's properties.
    properties.append_new("target", std::move(target));
  }
  Value schema = object_schema(
      Object{{"memberId", member_id_field()},
             {"worktree", typed("string")},
             {"argv", Object{{"type", "array"},
                             {"items", typed("string")},
                             {"minItems", 1},
                             {"maxItems", 40}}}},
      {"memberId", "worktree", "argv"});
  schema.as_object().append_new("additionalProperties", false);
  out.push_back(tool_definition(
      "vesk_task_command",
      "Runs a local, offline command inside the exact worktree of a current assignment, when the "
      "bot has Worktree only enabled. Use the exact member id and worktree from the team. Supply "
      "the executable and arguments as an array, for example make with one argument: test. No "
      "implicit shell or host access.",
      std::move(schema)));
  return out;
}

Array adapt_tools_for_bot(Array tools) {
  Array out;
  out.reserve(tools.size());
  for (Value& tool : tools) {
    const std::string& name = tool.get("name")->as_string();
    if (name == "vesk_report") continue;
    if (name == "vesk_worker_start") {
      tool.as_object().find("inputSchema")->as_object().set(
          "required", team_tools::names({"memberId", "agent", "worktree"}));
    }
    out.push_back(std::move(tool));
  }
  return out;
}

}  // namespace vesk::core::agents
