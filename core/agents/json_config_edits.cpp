#include "core/agents/json_config_edits.hpp"

namespace vesk::core::agents {

std::string pretty_config_text(const json::Value& root) {
  return json::to_string_pretty(root) + "\n";
}

}  // namespace vesk::core::agents
