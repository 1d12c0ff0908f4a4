// One front-end call as the command layer sees it, whatever transport carried it: the command
// name, the arguments, the calling window, and the answer, given exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "core/error/whole_text.hpp"
#include "core/json/json.hpp"

namespace vesk::desktop::ipc {
namespace json = vesk::core::json;

// Arguments sent as raw bytes instead of a JSON object.
struct RawBytes {
  std::string bytes;
};
using Payload = std::variant<json::Value, RawBytes>;

// The transport's end of a channel that the front end created for a streaming command. Messages
// go out in the order they are sent, independently of the call's own answer.
class ChannelSink {
 public:
  virtual ~ChannelSink() = default;
  // Each returns false once the channel's page is gone. Sending waits while the page is far
  // behind in reading, which holds the producer back; output is never dropped.
  virtual bool send(const json::Value& message) = 0;
  virtual bool send_bytes(std::string_view bytes) = 0;
  virtual void end() = 0;
};

struct CallContext {
  std::string window = "main";  // label of the calling window
  // Binds the channel the front end named by its id; unset when the transport carries none.
  std::function<std::shared_ptr<ChannelSink>(uint32_t id)> open_channel;
};

// The answer: resolved with a JSON value (ok) or rejected with a JSON value.
struct Reply {
  bool ok = false;
  json::Value value;
};
using Responder = std::function<void(Reply)>;

// The failure of a command whose error form is a plain text: the call is rejected with the text.
class TextError : public std::runtime_error, public core::WholeTextError {
 public:
  explicit TextError(const std::string& text) : std::runtime_error(text), WholeTextError(text) {}
  explicit TextError(const char* text) : TextError(std::string(text)) {}
};

// The answer of a remote command (a name beginning "remote_") whose body did not run to its end.
inline constexpr const char* kRemoteBodyUnfinished = "The remote operation could not finish";

// A call refused by the command layer itself before or after the body (plain text).
class Rejection : public std::runtime_error, public core::WholeTextError {
 public:
  explicit Rejection(const std::string& text) : std::runtime_error(text), WholeTextError(text) {}
  explicit Rejection(const char* text) : Rejection(std::string(text)) {}
};

}  // namespace vesk::desktop::ipc
