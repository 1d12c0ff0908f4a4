// The tools offered to agents, as data in the form of the Model Context Protocol: each definition
// is an object with `name`, `description`, `inputSchema` and `annotations`, in that order, and
// every object keeps its members in insertion order, which is the order of the written text.
//
// The full list is the 12 browser tools followed by the 22 team tools; `--cli list` prints it and
// the `vesk` skill documents it. Every function builds its values anew on each call.
#pragma once

#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::core::agents {

// One team tool: the name and description as given, the schema, and the fixed annotations
// (`readOnlyHint` false, `openWorldHint` false).
json::Value tool_definition(std::string_view name, std::string_view description,
                            json::Value input_schema);

// The seven properties of one new member: role, task, acceptance, dependsOn, key, start, agent.
json::Object member_fields_schema();
// The `effort` field: low, medium, high, xhigh or max.
json::Value effort_field_schema();
// A note tool's input schema: its own properties, then the optional `worktree`; `required` is
// always present and lists `required_names`.
json::Value note_schema(json::Object properties,
                        std::initializer_list<std::string_view> required_names);

// The 22 team tools in their fixed order.
json::Array team_tool_definitions();

// The 12 browser tools, then the 22 team tools.
json::Array all_tool_definitions();

// The team tools as bots take them: `vesk_member_add` gains a project `target` after `members`,
// and `vesk_task_command` is appended.
json::Array orchestration_tool_definitions();
// The list as the bot tool catalogue keeps it: without `vesk_report`, and `vesk_worker_start`
// requiring memberId, agent and worktree.
json::Array adapt_tools_for_bot(json::Array tools);

}  // namespace vesk::core::agents
