#include "core/agents/json_config_edits.hpp"

namespace vesk::core::agents {

bool same_json(const json::Value& a, const json::Value& b) {
  if (a.is_object() && b.is_object()) {
    const json::Object& x = a.as_object();
    const json::Object& y = b.as_object();
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const json::Value* other = y.find(key);
      if (other == nullptr || !same_json(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    const json::Array& x = a.as_array();
    const json::Array& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i) {
      if (!same_json(x[i], y[i])) return false;
    }
    return true;
  }
  return a == b;
}

std::string pretty_config_text(const json::Value& root) {
  return json::to_string_pretty(root) + "\n";
}

}  // namespace vesk::core::agents
