// One Responses API request of a ChatGPT turn, read as a server-sent event stream and turned into
// the events the turn loop needs. The reader runs on a thread of its own and talks to the loop
// only through a bounded channel; it ends as soon as the loop stops receiving (a stopped, timed
// out or failed turn), also while the service sends nothing.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "core/http/http_client.hpp"
#include "core/json/value.hpp"
#include "desktop/remote/bounded_queue.hpp"

namespace vesk::desktop::bots {

struct ChatGptStreamEvent {
  enum class Kind { Delta, Completed, Failed };
  Kind kind = Kind::Delta;
  std::string text;          // Delta: the piece; Failed: the sentence
  core::json::Array output;  // Completed: the response's output items
};

// The events of one response, at most 8 waiting. The turn closes it when it stops receiving, the
// reader when it is done; either way the other side sees it closed (queued events stay takeable).
using ChatGptEventChannel = remote::BoundedQueue<ChatGptStreamEvent>;

// Sends the request and streams its events into `channel`; none when it ended well (Completed
// sent, or the receiver left), else the sentence of the failure. `remaining` is the turn's time.
std::optional<std::string> stream_chatgpt_response(const core::http::HttpClient& client,
                                                   const std::string& address,
                                                   const std::string& access_token,
                                                   std::string body,
                                                   std::chrono::milliseconds remaining,
                                                   ChatGptEventChannel& channel);

// Starts the "chatgpt-response" thread that streams into `channel` and sends the failure, if any,
// as a Failed event, then closes its side. The thread is detached. False when it cannot start.
bool start_chatgpt_response_thread(std::shared_ptr<const core::http::HttpClient> client,
                                   std::string address, std::string access_token, std::string body,
                                   std::chrono::milliseconds remaining,
                                   std::shared_ptr<ChatGptEventChannel> channel);

}  // namespace vesk::desktop::bots
