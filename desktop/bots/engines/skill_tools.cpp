#include "desktop/bots/engines/skill_tools.hpp"

#include <algorithm>
#include <optional>

#include "core/json/json.hpp"
#include "desktop/bots/home/skill_manifest.hpp"
#include "desktop/bots/home/skills.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

constexpr size_t kMaxListed = 64;
constexpr size_t kMaxReference = 256;
constexpr size_t kMaxRead = 32768;

constexpr std::string_view kNotAvailable = "That skill function is not available.";
constexpr std::string_view kNotAReference =
    "That file is not an available reference in an installed skill.";

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The reference's components when it is a plain relative path to a Markdown or text file whose
// parts do not look like a credential or secret.
std::optional<std::vector<std::string>> reference_parts(std::string_view reference) {
  if (reference.empty() || reference.size() > kMaxReference ||
      reference.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = reference.find('/', start);
    const std::string_view part =
        reference.substr(start, end == std::string_view::npos ? end : end - start);
    const std::string folded = lower(part);
    if (part.empty() || part.starts_with('.') || folded.find("credential") != std::string::npos ||
        folded.find("secret") != std::string::npos) {
      return std::nullopt;
    }
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::string& file = parts.back();
  const size_t dot = file.rfind('.');
  const std::string_view extension =
      dot == std::string::npos ? std::string_view() : std::string_view(file).substr(dot + 1);
  if (extension != "md" && extension != "txt") return std::nullopt;
  return parts;
}

std::optional<std::string> read_reference(const HeldFolder& bot, const std::string& name,
                                          std::string_view reference) {
  if (!is_valid_skill_name(name)) return std::nullopt;
  const std::vector<BotSkill> installed = list_installed_skills(bot);
  if (std::none_of(installed.begin(), installed.end(),
                   [&](const BotSkill& skill) { return skill.name == name; })) {
    return std::nullopt;
  }
  const std::optional<std::vector<std::string>> parts = reference_parts(reference);
  if (!parts) return std::nullopt;
  try {
    HeldFolder folder =
        open_held_subdir(open_held_subdir(open_held_subdir(bot, ".claude"), "skills"), name);
    for (size_t i = 0; i + 1 < parts->size(); ++i) folder = open_held_subdir(folder, (*parts)[i]);
    if (entry_kind_no_follow(folder, parts->back()) != EntryKind::File) return std::nullopt;
    return read_text_no_follow(folder, parts->back(), kMaxRead);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::vector<json::Value> skill_tool_schemas(const HeldFolder& bot) {
  if (list_installed_skills(bot).empty()) return {};
  return {
      json::parse(
          R"({"name":"bot_skill_list","description":"Lists skills already installed in this bot. )"
          R"(To use one, call bot_skill_read with its exact name.","inputSchema":{"type":"object",)"
          R"("properties":{},"additionalProperties":false}})"),
      json::parse(
          R"({"name":"bot_skill_read","description":"Reads an installed skill's SKILL.md, or a )"
          R"(named Markdown/text reference relative to that skill. A skill does not grant )"
          R"(execution or project access.","inputSchema":{"type":"object","properties":{"name":)"
          R"({"type":"string","description":"Exact installed skill name"},"reference":{"type":)"
          R"("string","description":"Optional relative Markdown/text reference"}},"required":)"
          R"(["name"],"additionalProperties":false}})"),
  };
}

ChatGptToolAnswer run_skill_tool(const HeldFolder& bot, std::string_view tool,
                                 const json::Object& arguments) {
  if (tool == "bot_skill_list") {
    std::vector<BotSkill> skills = list_installed_skills(bot);
    if (skills.size() > kMaxListed) skills.resize(kMaxListed);
    return {true, R"({"skills":)" + json::to_string(skills) + "}"};
  }
  if (tool != "bot_skill_read") return {false, std::string(kNotAvailable)};
  const json::Value* name = arguments.find("name");
  if (name == nullptr || !name->is_string()) return {false, "Select a skill by its exact name."};
  const json::Value* reference = arguments.find("reference");
  const std::string path =
      reference != nullptr && reference->is_string() ? reference->as_string() : "SKILL.md";
  std::optional<std::string> text = read_reference(bot, name->as_string(), path);
  if (!text) return {false, std::string(kNotAReference)};
  return {true, std::move(*text)};
}

}  // namespace vesk::desktop::bots
