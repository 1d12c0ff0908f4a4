#include "desktop/bots/engines/claude_stream.hpp"

#include "core/json/json.hpp"
#include "desktop/bots/conversations/activity_run.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

namespace {

const json::Value* member(const json::Value& value, std::string_view key) {
  return value.is_object() ? value.get(key) : nullptr;
}

const std::string* text_member(const json::Value& value, std::string_view key) {
  const json::Value* found = member(value, key);
  return found && found->is_string() ? &found->as_string() : nullptr;
}

bool has_type(const json::Value* value, std::string_view type) {
  if (!value) return false;
  const std::string* found = text_member(*value, "type");
  return found && *found == type;
}

}  // namespace

std::string claude_image_input_line(std::string_view text, std::string_view png_base64) {
  json::Object source{{"type", "base64"}, {"media_type", "image/png"}, {"data", png_base64}};
  json::Array content{json::Object{{"type", "text"}, {"text", text}},
                      json::Object{{"type", "image"}, {"source", std::move(source)}}};
  json::Object message{{"role", "user"}, {"content", std::move(content)}};
  json::Object line{{"type", "user"},
                    {"session_id", ""},
                    {"parent_tool_use_id", nullptr},
                    {"message", std::move(message)}};
  return json::to_string(json::Value(std::move(line))) + "\n";
}

void ClaudeStreamReader::start_tool(const json::Value& block) {
  if (tracked_.size() >= kMaxTrackedToolUses) return;
  const std::string* id = text_member(block, "id");
  const std::string* name = text_member(block, "name");
  if (!id || id->size() > 128 || !name) return;
  if (tracked_.contains(*id)) return;
  tracked_.emplace(*id, update_activity_run(*name));
}

void ClaudeStreamReader::read_line(std::string_view line) {
  json::Value value;
  try {
    value = json::parse(line);
  } catch (const std::exception&) {
    return;
  }
  read_value(std::move(value));
}

void ClaudeStreamReader::take_line(std::string line) {
  json::Value value;
  try {
    value = json::parse(line);
  } catch (const std::exception&) {
    return;
  }
  std::string().swap(line);
  read_value(std::move(value));
}

void ClaudeStreamReader::read_value(json::Value value) {
  if (!value.is_object()) return;
  const std::string* type = text_member(value, "type");
  const json::Value* event = member(value, "event");

  if (type && *type == "stream_event" && event && has_type(event, "content_block_start")) {
    const json::Value* block = member(*event, "content_block");
    if (has_type(block, "tool_use")) start_tool(*block);
  }

  const json::Value* message = member(value, "message");
  const json::Value* content = message ? member(*message, "content") : nullptr;
  if (type && content && content->is_array()) {
    for (const json::Value& element : content->as_array()) {
      if (*type == "assistant" && has_type(&element, "tool_use")) {
        start_tool(element);
      } else if (*type == "user" && has_type(&element, "tool_result")) {
        const std::string* id = text_member(element, "tool_use_id");
        if (!id) continue;
        auto tracked = tracked_.find(*id);
        if (tracked == tracked_.end()) continue;
        const json::Value* is_error = member(element, "is_error");
        const bool failed = is_error && is_error->is_bool() && is_error->as_bool();
        const auto step = tracked->second;
        tracked_.erase(tracked);
        update_activity_run_body(step, !failed);
      }
    }
  }

  if (!type) return;
  if (*type == "result") {
    const json::Value* is_error = member(value, "is_error");
    // A missing subtype is the empty one, which is no success.
    const json::Value* subtype_member = member(value, "subtype");
    json::Value* result = value.as_object().find("result");
    if (result && result->is_null()) result = nullptr;
    if (!is_error || !is_error->is_bool()) return;
    if (subtype_member && !subtype_member->is_string()) return;
    if (result && !result->is_string()) return;
    const std::string subtype = subtype_member ? subtype_member->as_string() : std::string();
    const bool has_result = result != nullptr;
    // The text is moved out of the value: a result of megabytes is not copied.
    result_ = ClaudeResult{
        has_result ? std::move(result->as_string()) : "Claude ended with " + subtype + ".",
        has_result && !is_error->as_bool() && subtype == "success"};
  } else if (*type == "stream_event" && event) {
    const json::Value* delta = member(*event, "delta");
    if (!has_type(delta, "text_delta")) return;
    const std::string* piece = text_member(*delta, "text");
    if (!piece) return;
    streamed_ += *piece;
    observer_.text_delta(*piece);
  }
}

}  // namespace vesk::desktop::bots
