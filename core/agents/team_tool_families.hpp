// The team tools by family, each in the order of its places in the full list; team_tools.cpp
// interleaves them into that order. Schema helpers shared by the families live here too.
#pragma once

#include <initializer_list>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::core::agents::team_tools {

json::Value typed(std::string_view type);
json::Value described(std::string_view type, std::string_view description);
json::Value names(std::initializer_list<std::string_view> values);
json::Value enumerated(std::string_view type, std::initializer_list<std::string_view> values,
                       std::string_view description = {});
// An input schema; `required` is written only when `with_required` is true.
json::Value object_schema(json::Object properties, std::initializer_list<std::string_view> required,
                          bool with_required = true);
// The agent field: one of the four harness names.
json::Value agent_field(std::string_view description = {});
// `memberId` as a string, with the tool's own description or none.
json::Value member_id_field(std::string_view description = {});

// Members and workers.
json::Value member_add();
json::Value member_dismiss();
json::Value team_read();
json::Value worker_start();
json::Value worker_read();
json::Value assign();
json::Value worker_replace();
json::Value worker_land();
json::Value worker_stop();

// Questions, reports and checks.
json::Value ask();
json::Value member_ask();
json::Value report();
json::Value check();

// Roles and notes.
json::Value role_list();
json::Value role_save();
json::Value role_delete();
json::Value note_read();
json::Value note_write();
json::Value note_edit();
json::Value note_delete();
json::Value note_link();
json::Value note_unlink();

}  // namespace vesk::core::agents::team_tools
