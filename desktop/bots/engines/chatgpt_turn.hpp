// One turn of a ChatGPT bot: sends the person's message and the turn's system text to the
// Responses API, streams the answer into the reply, runs the function calls the model makes
// through the bot's tools, sends their results back and asks again, until the model answers
// without calling a tool. Every request carries the whole turn; nothing is stored at the service.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/http_client.hpp"
#include "core/json/value.hpp"

namespace vesk::desktop::bots {

// Where ChatGPT requests go: the shared client and the OpenAI API's base address (".../v1").
struct ChatGptService {
  std::shared_ptr<const core::http::HttpClient> client;
  std::string api_base;
  // All rounds of one turn together.
  std::chrono::milliseconds turn_time{std::chrono::seconds(180)};
};

struct ChatGptTurnRequest {
  std::string model;
  std::string instructions;
  std::string message;
  std::shared_ptr<const std::atomic<bool>> stop;  // set by the turn's owner; only read here
  std::optional<std::string> image;               // base64 of one PNG picture
};

struct ChatGptReply {
  std::string text;
  std::function<void(std::string_view)> on_delta;  // each piece just appended to `text`
};

// What a tool call answered: its text, and whether it succeeded.
struct ChatGptToolAnswer {
  bool ok = true;
  std::string text;
  bool operator==(const ChatGptToolAnswer&) const = default;
};

struct ChatGptTurnTools {
  // {name, description, inputSchema} objects, as the turn runner lists the bot's tools.
  std::vector<core::json::Value> definitions;
  std::function<ChatGptToolAnswer(const std::string& name, const core::json::Object& arguments)>
      executor;
};

struct ChatGptTurnOutcome {
  enum class Kind { Completed, Stopped, Failed };
  Kind kind = Kind::Completed;
  std::string failure;  // the sentence of a failed turn
};

// Blocks until the turn completed, was stopped or failed.
ChatGptTurnOutcome run_chatgpt_turn(const ChatGptService& service,
                                    const ChatGptTurnRequest& request, ChatGptReply& reply,
                                    const ChatGptTurnTools* tools, const std::string& access_token);

}  // namespace vesk::desktop::bots
