// The translation between a bot's tools and the Responses API: which tool definitions are offered
// as function tools, how a returned function call is checked before anything runs, which output
// items are carried into the next request, and the answer text of a response's output.
#pragma once

#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

// The one namespace tool that holds every function tool of a turn.
inline constexpr std::string_view kChatGptToolNamespace = "vesk";

// A tool definition ({name, description, inputSchema}) as a function tool, or null when its name
// is not "bot_"/"vesk_" plus ASCII letters, digits and underscores, was offered before (`offered`
// keeps every name seen), or its input schema is not an object.
core::json::Value chatgpt_tool_schemas(const core::json::Value& definition,
                                      std::set<std::string>& offered);

struct ChatGptCall {
  std::string name;
  std::string call_id;
  core::json::Object arguments;
};

// A function call checked against the turn's function tools; its ID joins `accepted`. A refusal
// is the sentence that ends the turn.
std::variant<ChatGptCall, std::string> parse_chatgpt_function_call(
    const core::json::Value& item, const std::vector<core::json::Value>& function_tools,
    std::set<std::string>& accepted);

// The item to send back in the next request (without `created_by`), or null when it is dropped:
// only messages, function calls and reasoning with encrypted content are kept.
core::json::Value keep_replayable_output_item(const core::json::Value& item);

// The output text and refusals of the message items, in order, with nothing between them.
std::string message_output_text(const core::json::Array& output);

}  // namespace vesk::desktop::bots
