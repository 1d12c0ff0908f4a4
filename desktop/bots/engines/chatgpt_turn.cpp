#include "desktop/bots/engines/chatgpt_turn.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "core/json/json.hpp"
#include "core/text/trim.hpp"
#include "desktop/bots/conversations/activity_run.hpp"
#include "desktop/bots/engines/chatgpt_stream.hpp"
#include "desktop/bots/engines/chatgpt_tools.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Kind = ChatGptTurnOutcome::Kind;

constexpr size_t kMaxRequest = 1048576;
constexpr size_t kMaxReply = 262144;
constexpr unsigned kMaxToolRounds = 8;
constexpr size_t kMaxCalls = 16;
constexpr size_t kMaxToolResult = 32768;
constexpr size_t kChannelRoom = 8;
constexpr milliseconds kWaitSlice{50};

constexpr std::string_view kNoTime = "ChatGPT did not answer in time.";
constexpr std::string_view kReplyTooLong = "The ChatGPT reply exceeded the local size limit.";
constexpr std::string_view kCallLimit = "The ChatGPT turn reached its local tool-call limit.";

ChatGptTurnOutcome stopped() {
  return {Kind::Stopped, {}};
}
ChatGptTurnOutcome failed(std::string_view text) {
  return {Kind::Failed, std::string(text)};
}

json::Value first_input(const ChatGptTurnRequest& request) {
  json::Object item;
  item.append_new("role", json::Value("user"));
  if (!request.image) {
    item.append_new("content", json::Value(request.message));
    return json::Value(std::move(item));
  }
  json::Object text;
  text.append_new("type", json::Value("input_text"));
  text.append_new("text", json::Value(request.message));
  json::Object image;
  image.append_new("type", json::Value("input_image"));
  image.append_new("image_url", json::Value("data:image/png;base64," + *request.image));
  image.append_new("detail", json::Value("auto"));
  item.append_new("content", json::Value(json::Array{json::Value(std::move(text)),
                                                     json::Value(std::move(image))}));
  return json::Value(std::move(item));
}

json::Value request_body(const ChatGptTurnRequest& request, const json::Array& input,
                         const std::vector<json::Value>& function_tools) {
  json::Object body;
  body.append_new("model", json::Value(request.model));
  body.append_new("instructions", json::Value(request.instructions));
  body.append_new("input", json::Value(input));
  body.append_new("store", json::Value(false));
  body.append_new("stream", json::Value(true));
  if (!function_tools.empty()) {
    json::Object space;
    space.append_new("type", json::Value("namespace"));
    space.append_new("name", json::Value(kChatGptToolNamespace));
    space.append_new(
        "description",
        json::Value("Vesk bot tools. The app enforces the bot's existing permissions."));
    space.append_new("tools", json::Value(json::Array(function_tools)));
    body.append_new("tools", json::Value(json::Array{json::Value(std::move(space))}));
    body.append_new("parallel_tool_calls", json::Value(false));
  }
  return json::Value(std::move(body));
}

// Whether a tool's success text still reports a failure: {"ok": false} or {"isError": true}.
bool reports_failure(const std::string& text) {
  try {
    const json::Value value = json::parse(text);
    if (!value.is_object()) return false;
    const json::Value* ok = value.as_object().find("ok");
    if (ok != nullptr && ok->is_bool() && !ok->as_bool()) return true;
    const json::Value* error = value.as_object().find("isError");
    return error != nullptr && error->is_bool() && error->as_bool();
  } catch (const json::Error&) {
    return false;
  }
}

std::string cut_tool_result(std::string text) {
  if (text.size() <= kMaxToolResult) return text;
  size_t cut = kMaxToolResult;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "\n[Vesk truncated this tool result.]";
  return text;
}

class TurnLoop {
 public:
  TurnLoop(const ChatGptService& service, const ChatGptTurnRequest& request, ChatGptReply& reply,
           const ChatGptTurnTools* tools, const std::string& token)
      : service_(service), request_(request), reply_(reply), tools_(tools), token_(token) {}

  ChatGptTurnOutcome run() {
    if (stop_requested()) return stopped();
    if (tools_ != nullptr) {
      std::set<std::string> offered;
      for (const json::Value& definition : tools_->definitions) {
        json::Value tool = chatgpt_tool_schemas(definition, offered);
        if (!tool.is_null()) function_tools_.push_back(std::move(tool));
      }
    }
    input_.push_back(first_input(request_));
    deadline_ = Clock::now() + service_.turn_time;
    for (unsigned round = 0;; ++round) {
      std::optional<ChatGptTurnOutcome> end = run_round(round);
      if (end) return *end;
      if (stop_requested()) return stopped();
    }
  }

 private:
  bool stop_requested() const { return request_.stop && request_.stop->load(); }
  milliseconds remaining() const {
    return std::max(milliseconds{0},
                    std::chrono::duration_cast<milliseconds>(deadline_ - Clock::now()));
  }

  // Appends streamed text to the reply, within the size limit.
  bool append(std::string_view piece, bool notify) {
    if (reply_.text.size() + piece.size() > kMaxReply) return false;
    reply_.text += piece;
    if (notify && reply_.on_delta) reply_.on_delta(piece);
    return true;
  }

  // One request and its tool round; none when the next round follows.
  std::optional<ChatGptTurnOutcome> run_round(unsigned round) {
    if (remaining() <= milliseconds{0}) return failed(kNoTime);
    std::string body;
    try {
      body = json::to_string(request_body(request_, input_, function_tools_));
    } catch (const std::exception&) {
      return failed("Could not prepare the ChatGPT request.");
    }
    const size_t image_bytes = request_.image ? request_.image->size() : 0;
    if (body.size() - std::min(body.size(), image_bytes) > kMaxRequest) {
      return failed("The ChatGPT turn exceeded the local context limit.");
    }
    auto channel = std::make_shared<ChatGptEventChannel>(kChannelRoom);
    // The reader ends at once when this round stops receiving, however it ends.
    struct Leave {
      std::shared_ptr<ChatGptEventChannel> channel;
      ~Leave() { channel->close(); }
    } leave{channel};
    if (!start_chatgpt_response_thread(service_.client, service_.api_base + "/responses", token_,
                                       std::move(body), remaining(), channel)) {
      return failed("Could not start the ChatGPT response stream.");
    }
    const size_t round_start = reply_.text.size();
    std::string round_text;
    json::Array output;
    for (;;) {
      if (stop_requested()) return stopped();
      const milliseconds left = remaining();
      if (left <= milliseconds{0}) return failed(kNoTime);
      bool closed = false;
      std::optional<ChatGptStreamEvent> next =
          channel->pop_until(Clock::now() + std::min(left, kWaitSlice), &closed);
      if (closed) return failed("The ChatGPT response ended before it completed.");
      if (!next) continue;
      ChatGptStreamEvent& event = *next;
      if (stop_requested()) return stopped();
      if (event.kind == ChatGptStreamEvent::Kind::Failed) return failed(event.text);
      if (event.kind == ChatGptStreamEvent::Kind::Delta) {
        if (!append(event.text, true)) return failed(kReplyTooLong);
        round_text += event.text;
        continue;
      }
      output = std::move(event.output);
      break;
    }
    const std::string final_text = message_output_text(output);
    if (final_text.starts_with(round_text)) {
      const std::string_view rest = std::string_view(final_text).substr(round_text.size());
      if (!rest.empty() && !append(rest, true)) return failed(kReplyTooLong);
    } else if (!final_text.empty()) {
      if (round_start + final_text.size() > kMaxReply) return failed(kReplyTooLong);
      reply_.text.resize(round_start);
      reply_.text += final_text;
    }
    if (stop_requested()) return stopped();
    return run_tools(round, output);
  }

  std::optional<ChatGptTurnOutcome> run_tools(unsigned round, const json::Array& output) {
    std::vector<const json::Value*> calls;
    for (const json::Value& item : output) {
      const json::Value* type = item.is_object() ? item.as_object().find("type") : nullptr;
      if (type != nullptr && type->is_string() && type->as_string() == "function_call") {
        calls.push_back(&item);
      }
    }
    if (calls.empty()) {
      if (core::text::trim(reply_.text).empty()) return failed("ChatGPT did not return a reply.");
      return ChatGptTurnOutcome{Kind::Completed, {}};
    }
    if (round == kMaxToolRounds || calls.size() + accepted_.size() > kMaxCalls) {
      return failed(kCallLimit);
    }
    if (tools_ == nullptr) return failed("ChatGPT requested a tool this bot does not have.");
    std::vector<ChatGptCall> accepted;
    for (const json::Value* item : calls) {
      auto parsed = parse_chatgpt_function_call(*item, function_tools_, accepted_);
      if (auto* refusal = std::get_if<std::string>(&parsed)) return failed(*refusal);
      accepted.push_back(std::move(std::get<ChatGptCall>(parsed)));
    }
    json::Array outputs;
    for (const ChatGptCall& call : accepted) {
      if (stop_requested()) return stopped();
      if (Clock::now() >= deadline_) {
        return failed("ChatGPT did not finish the tool round in time.");
      }
      const std::optional<uint16_t> step = update_activity_run(call.name);
      ChatGptToolAnswer answer = tools_->executor
                                     ? tools_->executor(call.name, call.arguments)
                                     : ChatGptToolAnswer{false, "Vesk tools are not available."};
      std::string text;
      if (!answer.ok) {
        json::Object refusal;
        refusal.append_new("ok", json::Value(false));
        refusal.append_new("error", json::Value(std::move(answer.text)));
        text = json::to_string(json::Value(std::move(refusal)));
        update_activity_run_body(step, false);
      } else {
        update_activity_run_body(step, !reports_failure(answer.text));
        text = std::move(answer.text);
      }
      json::Object result;
      result.append_new("type", json::Value("function_call_output"));
      result.append_new("call_id", json::Value(call.call_id));
      result.append_new("output", json::Value(cut_tool_result(std::move(text))));
      outputs.push_back(json::Value(std::move(result)));
    }
    for (const json::Value& item : output) {
      json::Value kept = keep_replayable_output_item(item);
      if (!kept.is_null()) input_.push_back(std::move(kept));
    }
    for (json::Value& result : outputs) input_.push_back(std::move(result));
    return std::nullopt;
  }

  const ChatGptService& service_;
  const ChatGptTurnRequest& request_;
  ChatGptReply& reply_;
  const ChatGptTurnTools* tools_;
  const std::string& token_;
  std::vector<json::Value> function_tools_;
  std::set<std::string> accepted_;
  json::Array input_;
  Clock::time_point deadline_;
};

}  // namespace

ChatGptTurnOutcome run_chatgpt_turn(const ChatGptService& service,
                                    const ChatGptTurnRequest& request, ChatGptReply& reply,
                                    const ChatGptTurnTools* tools,
                                    const std::string& access_token) {
  return TurnLoop(service, request, reply, tools, access_token).run();
}

}  // namespace vesk::desktop::bots
