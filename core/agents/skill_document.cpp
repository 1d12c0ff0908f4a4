#include "core/agents/skill_document.hpp"

#include <vector>

#include "core/agents/hook_command.hpp"
#include "core/fs/lossy_utf8.hpp"

namespace vesk::core::agents {
namespace {

using json::Value;

// A member's text, or the empty text when it is missing or not a string.
std::string_view text_member(const Value& tool, std::string_view key) {
  const Value* v = tool.get(key);
  return v != nullptr && v->is_string() ? std::string_view(v->as_string()) : std::string_view();
}

}  // namespace

std::string tool_arguments_summary(const Value& tool) {
  const Value* schema = tool.get("inputSchema");
  const Value* properties = schema != nullptr ? schema->get("properties") : nullptr;
  if (properties == nullptr || !properties->is_object() || properties->as_object().empty()) {
    return "none";
  }
  std::vector<std::string_view> required;
  if (const Value* listed = schema->get("required"); listed != nullptr && listed->is_array()) {
    for (const Value& name : listed->as_array()) {
      if (name.is_string()) required.emplace_back(name.as_string());
    }
  }
  std::string out;
  for (const auto& [name, property] : properties->as_object()) {
    if (!out.empty()) out += ", ";
    const Value* type = property.get("type");
    bool is_required = false;
    for (auto r : required) is_required = is_required || r == name;
    out += name;
    out += " (";
    out += type != nullptr && type->is_string() ? std::string_view(type->as_string()) : "any";
    out += is_required ? ", required)" : ", optional)";
  }
  return out;
}

std::string render_vesk_skill(std::string_view purpose, const std::filesystem::path& executable,
                              std::string_view body, const json::Array& tools) {
  const std::string q = shell_quote(fs::to_lossy_utf8(executable.native()));
  std::string out;
  auto line = [&out](std::initializer_list<std::string_view> parts) {
    for (auto p : parts) out += p;
    out += '\n';
  };
  line({"---"});
  line({"name: vesk"});
  line({"description: Use the Vesk tools from your shell ", purpose, ". Run ", q,
        " --cli list to see them."});
  line({"---"});
  line({});
  line({"# Vesk"});
  line({});
  line({"Call a tool from your shell, with its arguments as JSON:"});
  line({});
  line({"    ", q, " --cli <tool> '<arguments as JSON>'"});
  line({});
  line({"- ", q, " --cli list shows the tools you have, with their arguments."});
  line({"- Pass - as the arguments to read them from stdin, when they have many quotes."});
  line(
      {"- A screenshot is saved to a file and its path is printed: open it with your file tools."});
  line(
      {"- A failing call says why on stderr and exits with 1. Read the reason and adjust before "
       "you try again."});
  line({});
  line({body});
  line({});
  line({"## Tools"});
  for (const Value& tool : tools) {
    line({});
    line({"### ", text_member(tool, "name")});
    line({});
    line({text_member(tool, "description")});
    line({});
    line({"Arguments: ", tool_arguments_summary(tool)});
  }
  return out;
}

}  // namespace vesk::core::agents
