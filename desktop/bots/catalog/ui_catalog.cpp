#include "desktop/bots/catalog/ui_catalog.hpp"

#include <algorithm>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "core/text/utf8.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

constexpr const char* kUnavailable = "O catálogo de UI está indisponível.";
constexpr const char* kTooLong = "A busca do catálogo aceita até 100 caracteres.";
constexpr const char* kSdkSearch =
    "Use query @ui-sdk/react para listar os módulos exportados. Um módulo com component null "
    "precisa de "
    "adaptador antes de ser usado no chat.";

// ASCII capitals lowered; every other byte kept.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

size_t code_points(std::string_view text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); ++count) core::text::next_code_point(text, pos);
  return count;
}

std::string member_text(const json::Value& object, std::string_view key) {
  const json::Value* value = object.get(key);
  return value != nullptr && value->is_string() ? lowered(value->as_string()) : std::string();
}

}  // namespace

json::Array ui_component_summary(const json::Array& components, bool summary) {
  json::Array out;
  for (const json::Value& component : components) {
    if (!summary) {
      out.push_back(component);
      continue;
    }
    const auto copied = [&](std::string_view key) {
      const json::Value* value = component.is_object() ? component.get(key) : nullptr;
      return value != nullptr ? *value : json::Value();
    };
    out.emplace_back(
        json::Object{{"name", copied("name")}, {"description", copied("description")}});
  }
  return out;
}

ToolOutcome run_bot_ui_catalog(const json::Value& arguments) {
  json::Value catalogue;
  try {
    catalogue = json::parse(ui_catalog_text());
  } catch (const json::Error&) {
    return tool_refused(kUnavailable);
  }
  const json::Value* components = catalogue.is_object() ? catalogue.get("components") : nullptr;
  const json::Value* sdk = catalogue.is_object() ? catalogue.get("sdk") : nullptr;
  if (components == nullptr || !components->is_array() || sdk == nullptr || !sdk->is_array()) {
    return tool_refused(kUnavailable);
  }
  const json::Value* query = arguments.is_object() ? arguments.get("query") : nullptr;
  const std::string search =
      lowered(core::text::trim(query != nullptr && query->is_string() ? query->as_string() : ""));
  if (code_points(search) > 100) return tool_refused(kTooLong);

  json::Array kept;
  for (const json::Value& component : components->as_array()) {
    if (search.empty() || member_text(component, "name").find(search) != std::string::npos ||
        member_text(component, "source").find(search) != std::string::npos ||
        member_text(component, "description").find(search) != std::string::npos) {
      kept.push_back(component);
    }
  }
  if (!search.empty()) {
    std::stable_partition(kept.begin(), kept.end(), [&](const json::Value& component) {
      return member_text(component, "name").find(search) != std::string::npos;
    });
  }
  json::Array modules;
  if (!search.empty()) {
    for (const json::Value& entry : sdk->as_array()) {
      if (member_text(entry, "module").find(search) != std::string::npos) modules.push_back(entry);
    }
  }
  const json::Value answer =
      json::Object{{"format", json::Value("vesk-ui")},
                   {"components", json::Value(ui_component_summary(kept, search.empty()))},
                   {"sdkModules", json::Value(std::move(modules))},
                   {"sdkSearch", json::Value(kSdkSearch)}};
  return tool_done(json::to_string(answer));
}

}  // namespace vesk::desktop::bots
