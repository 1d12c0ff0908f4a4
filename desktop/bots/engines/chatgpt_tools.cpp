#include "desktop/bots/engines/chatgpt_tools.hpp"

#include <string_view>

#include "core/json/json.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;

constexpr size_t kMaxCallId = 128;
constexpr size_t kMaxArguments = 32768;

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.as_object().find(key) : nullptr;
}

const std::string* text_member(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

bool exportable_name(std::string_view name) {
  if (!name.starts_with("bot_") && !name.starts_with("vesk_")) return false;
  for (char c : name) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool offers_tool(const std::vector<json::Value>& function_tools, std::string_view name) {
  for (const json::Value& tool : function_tools) {
    const std::string* offered = text_member(tool, "name");
    if (offered != nullptr && *offered == name) return true;
  }
  return false;
}

}  // namespace

json::Value chatgpt_tool_schemas(const json::Value& definition, std::set<std::string>& offered) {
  const std::string* name = text_member(definition, "name");
  if (name == nullptr || !exportable_name(*name)) return {};
  if (!offered.insert(*name).second) return {};
  const json::Value* schema = member(definition, "inputSchema");
  if (schema == nullptr || !schema->is_object()) return {};
  const std::string* description = text_member(definition, "description");
  json::Object tool;
  tool.append_new("type", json::Value("function"));
  tool.append_new("name", json::Value(*name));
  tool.append_new("description", json::Value(description != nullptr ? *description : ""));
  tool.append_new("parameters", *schema);
  tool.append_new("strict", json::Value(false));
  return json::Value(std::move(tool));
}

std::variant<ChatGptCall, std::string> parse_chatgpt_function_call(
    const json::Value& item, const std::vector<json::Value>& function_tools,
    std::set<std::string>& accepted) {
  const std::string* name = text_member(item, "name");
  if (name == nullptr) return std::string("ChatGPT sent an unnamed function call.");
  const std::string* space = text_member(item, "namespace");
  const json::Value* caller = member(item, "caller");
  bool direct = true;
  if (caller != nullptr && !caller->is_null()) {
    const std::string* type = text_member(*caller, "type");
    direct = type != nullptr && *type == "direct";
  }
  if (space == nullptr || *space != kChatGptToolNamespace || !direct ||
      !offers_tool(function_tools, *name)) {
    return std::string("ChatGPT requested a tool this bot does not have.");
  }
  const json::Value* status = member(item, "status");
  if (status != nullptr && !status->is_null() &&
      !(status->is_string() && status->as_string() == "completed")) {
    return std::string("ChatGPT returned an unfinished function call.");
  }
  const std::string* call_id = text_member(item, "call_id");
  if (call_id == nullptr || call_id->empty() || call_id->size() > kMaxCallId) {
    return std::string("ChatGPT returned a function call without a valid ID.");
  }
  if (!accepted.insert(*call_id).second) return std::string("ChatGPT repeated a function call ID.");
  const std::string* arguments = text_member(item, "arguments");
  if (arguments == nullptr || arguments->size() > kMaxArguments) {
    return std::string("ChatGPT sent invalid function arguments.");
  }
  try {
    json::Value parsed = json::parse(*arguments);
    if (!parsed.is_object()) return std::string("ChatGPT sent invalid function arguments.");
    return ChatGptCall{*name, *call_id, std::move(parsed.as_object())};
  } catch (const json::Error&) {
    return std::string("ChatGPT sent invalid function arguments.");
  }
}

json::Value keep_replayable_output_item(const json::Value& item) {
  const std::string* type = text_member(item, "type");
  if (type == nullptr) return {};
  const bool kept = *type == "message" || *type == "function_call" ||
                    (*type == "reasoning" && text_member(item, "encrypted_content") != nullptr);
  if (!kept) return {};
  json::Value copy = item;
  copy.as_object().erase("created_by");
  return copy;
}

std::string message_output_text(const json::Array& output) {
  std::string text;
  for (const json::Value& item : output) {
    const std::string* type = text_member(item, "type");
    const json::Value* content = member(item, "content");
    if (type == nullptr || *type != "message" || content == nullptr || !content->is_array()) {
      continue;
    }
    for (const json::Value& part : content->as_array()) {
      const std::string* part_type = text_member(part, "type");
      if (part_type == nullptr) continue;
      const char* key = *part_type == "output_text" ? "text"
                        : *part_type == "refusal"   ? "refusal"
                                                    : nullptr;
      if (key == nullptr) continue;
      if (const std::string* piece = text_member(part, key)) text += *piece;
    }
  }
  return text;
}

}  // namespace vesk::desktop::bots
