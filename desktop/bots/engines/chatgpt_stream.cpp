#include "desktop/bots/engines/chatgpt_stream.hpp"

#include <pthread.h>

#include <algorithm>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "core/json/json.hpp"
#include "desktop/bots/engines/openai_errors.hpp"

namespace vesk::desktop::bots {
namespace {

namespace json = core::json;
using std::chrono::milliseconds;

constexpr milliseconds kConnectLimit{8000};
constexpr milliseconds kHeadLimit{35000};
constexpr size_t kMaxLine = 2097152;
constexpr size_t kMaxTotal = 8388608;
constexpr size_t kMaxEventData = 2097152;
constexpr size_t kErrorBodyCap = 8192;

constexpr std::string_view kEndedEarly = "The ChatGPT response ended before it completed.";

const json::Value* member(const json::Value* value, std::string_view key) {
  return value != nullptr && value->is_object() ? value->as_object().find(key) : nullptr;
}

const std::string* text_at(const json::Value* value) {
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

// Reads the stream's bytes line by line and hands its events to the channel.
class EventReader {
 public:
  explicit EventReader(ChatGptEventChannel& channel) : channel_(channel) {}

  // False once the stream must end: `done()` then says how.
  bool feed(std::string_view piece) {
    total_ += piece.size();
    if (total_ > kMaxTotal)
      return fail("The ChatGPT response stream exceeded the local size limit.");
    while (!piece.empty()) {
      const size_t end = piece.find('\n');
      const std::string_view part =
          piece.substr(0, end == std::string_view::npos ? piece.size() : end + 1);
      piece.remove_prefix(part.size());
      line_ += part;
      if (line_.size() > kMaxLine || (end == std::string_view::npos && line_.size() >= kMaxLine)) {
        return fail("The ChatGPT response stream exceeded the local size limit.");
      }
      if (end == std::string_view::npos) break;
      std::string line = std::move(line_);
      line_.clear();
      if (!handle_line(line)) return false;
    }
    return true;
  }

  bool done() const { return finished_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  bool fail(std::string_view text) {
    finished_ = true;
    failure_ = std::string(text);
    return false;
  }
  bool succeed() {
    finished_ = true;
    return false;
  }

  bool handle_line(std::string_view line) {
    line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) return end_event();
    if (!line.starts_with("data:")) return true;
    line.remove_prefix(5);
    if (line.starts_with(' ')) line.remove_prefix(1);
    if (data_bytes_ + line.size() > kMaxEventData) {
      return fail("A ChatGPT stream event exceeded the local size limit.");
    }
    if (!data_.empty()) data_ += '\n';
    data_ += line;
    data_bytes_ += line.size();
    return true;
  }

  bool end_event() {
    if (data_.empty()) return true;
    if (data_ == "[DONE]") return fail(kEndedEarly);
    json::Value event;
    try {
      event = json::parse(data_);
    } catch (const json::Error&) {
      return fail("ChatGPT returned an unreadable stream event.");
    }
    data_.clear();
    data_bytes_ = 0;
    return handle_event(event);
  }

  bool handle_event(const json::Value& event) {
    const std::string* type = text_at(member(&event, "type"));
    if (type == nullptr || type->size() < 5 || type->size() > 26) return true;
    if (*type == "response.output_text.delta" || *type == "response.refusal.delta") {
      const std::string* delta = text_at(member(&event, "delta"));
      if (delta == nullptr) return fail("ChatGPT returned a stream event without text.");
      if (!channel_.push({ChatGptStreamEvent::Kind::Delta, *delta, {}})) return succeed();
      return true;
    }
    if (*type == "response.completed") {
      const json::Value* response = member(&event, "response");
      const std::string* status = text_at(member(response, "status"));
      if (status != nullptr && *status != "completed") {
        return fail("ChatGPT did not complete the response.");
      }
      const json::Value* output = member(response, "output");
      if (output == nullptr || !output->is_array()) {
        return fail("ChatGPT completed the response without output.");
      }
      channel_.push({ChatGptStreamEvent::Kind::Completed, {}, output->as_array()});
      return succeed();
    }
    if (*type == "error" || *type == "response.failed" || *type == "response.incomplete") {
      const std::string* code =
          text_at(member(member(member(&event, "response"), "error"), "code"));
      if (code == nullptr) code = text_at(member(member(&event, "error"), "code"));
      if (code == nullptr) code = text_at(member(&event, "code"));
      return fail(chatgpt_plan_error(code ? std::optional<std::string_view>(*code) : std::nullopt,
                                     std::nullopt));
    }
    return true;
  }

  ChatGptEventChannel& channel_;
  std::string line_;
  std::string data_;
  size_t data_bytes_ = 0;
  size_t total_ = 0;
  bool finished_ = false;
  std::optional<std::string> failure_;
};

}  // namespace

std::optional<std::string> stream_chatgpt_response(const core::http::HttpClient& client,
                                                   const std::string& address,
                                                   const std::string& access_token,
                                                   std::string body, milliseconds remaining,
                                                   ChatGptEventChannel& channel) {
  EventReader reader(channel);
  // The answer's status and headers, once its head came.
  std::optional<core::http::HttpResponse> head;
  core::http::HttpRequest request;
  request.method = "POST";
  request.url = address;
  request.headers = {{"Authorization", "Bearer " + access_token},
                     {"Content-Type", "application/json"},
                     {"Accept", "text/event-stream"}};
  request.body = std::move(body);
  request.time_limit = milliseconds{0};
  request.connect_time_limit = std::max(milliseconds{1}, std::min(remaining, kConnectLimit));
  request.head_time_limit = std::max(milliseconds{1}, std::min(remaining, kHeadLimit));
  request.body_cap = kErrorBodyCap;
  request.on_head = [&](long status, const core::http::HttpHeaders& headers) {
    head = core::http::HttpResponse{status, headers};
    return true;
  };
  request.stream = [&](std::string_view piece, const core::http::HttpHeaders&) {
    return reader.feed(piece);
  };
  // A turn that stopped waiting ends the request, also while the service is silent.
  request.keep_going = [&] { return !channel.closed(); };

  const core::http::HttpOutcome outcome = client.send(std::move(request));
  if (reader.done()) return reader.failure();
  if (channel.closed()) return std::nullopt;
  if (const auto* failure = std::get_if<core::http::HttpFailure>(&outcome)) {
    if (head) {
      // A refusal is told by its status, whether or not its body could be read.
      if (std::optional<std::string> refused = read_openai_error(*head)) return refused;
      return std::string("Could not read the ChatGPT response stream.");
    }
    if (*failure == core::http::HttpFailure::TimedOut) {
      return std::string("ChatGPT did not answer in time.");
    }
    return std::string("Could not connect to ChatGPT.");
  }
  const auto& response = std::get<core::http::HttpResponse>(outcome);
  if (std::optional<std::string> refused = read_openai_error(response)) return refused;
  return std::string(kEndedEarly);
}

bool start_chatgpt_response_thread(std::shared_ptr<const core::http::HttpClient> client,
                                   std::string address, std::string access_token, std::string body,
                                   milliseconds remaining,
                                   std::shared_ptr<ChatGptEventChannel> channel) {
  try {
    std::thread thread([client = std::move(client), address = std::move(address),
                        token = std::move(access_token), body = std::move(body), remaining,
                        channel = std::move(channel)]() mutable {
      // "chatgpt-response", cut to the 15 bytes a Linux thread name holds.
      pthread_setname_np(pthread_self(), "chatgpt-respons");
      std::optional<std::string> failure;
      try {
        failure =
            stream_chatgpt_response(*client, address, token, std::move(body), remaining, *channel);
      } catch (const std::exception&) {
        failure = "Could not read the ChatGPT response stream.";
      }
      if (failure) channel->push({ChatGptStreamEvent::Kind::Failed, std::move(*failure), {}});
      channel->close();
    });
    thread.detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace vesk::desktop::bots
