// `bot_ui_catalog`: the interface components a bot may place in its direct-chat replies, filtered
// by a search text, with the UI SDK modules that match it.
#pragma once

#include <string_view>

#include "core/json/value.hpp"
#include "desktop/bots/catalog/tool_answer.hpp"

namespace vesk::desktop::bots {

// The built-in catalogue: {"components": [...], "sdk": [...]}.
std::string_view ui_catalog_text();

// One entry per component: with `summary`, only "name" and "description" (null where missing);
// otherwise the component whole.
core::json::Array ui_component_summary(const core::json::Array& components, bool summary);

// The tool's answer for its arguments ("query", optional search text).
ToolOutcome run_bot_ui_catalog(const core::json::Value& arguments);

}  // namespace vesk::desktop::bots
