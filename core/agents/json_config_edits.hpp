// Small operations on parsed JSON configuration files of the agent tools.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

// Equality as JSON values: object members compare by name, whatever their order.
bool same_json(const json::Value& a, const json::Value& b);

// The value written as agent tools write their JSON: two blanks per level, ": " after names,
// empty containers as [] and {}, and a final line feed.
std::string pretty_config_text(const json::Value& root);

}  // namespace vesk::core::agents
