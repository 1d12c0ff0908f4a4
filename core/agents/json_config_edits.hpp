// Small operations on parsed JSON configuration files of the agent tools.
#pragma once

#include <string>

#include "core/json/json.hpp"

namespace vesk::core::agents {

namespace json = vesk::core::json;

// The value written as agent tools write their JSON: two blanks per level, ": " after names,
// empty containers as [] and {}, and a final line feed.
std::string pretty_config_text(const json::Value& root);

}  // namespace vesk::core::agents
