// The MCP client session: one server, one JSON-RPC request at a time on the caller's thread. A
// session is opened with the `initialize` handshake and ended by dropping it (a started server is
// ended with it). Every failure is an McpError whose text is one English sentence for the person.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace vesk::desktop::bots {

namespace json = core::json;

inline constexpr std::string_view kMcpStopped = "The bot turn was stopped.";
inline constexpr std::string_view kMcpTimedOut = "The MCP server did not respond in time.";
inline constexpr std::string_view kMcpUnsupported =
    "The MCP server did not return a supported protocol response.";
inline constexpr std::string_view kMcpOverLimit = "The MCP server exceeded a local protocol limit.";
inline constexpr std::string_view kMcpNoTransport =
    "Choose an MCP command or a Streamable HTTP address.";

inline constexpr std::string_view kMcpProtocolVersion = "2025-11-25";
// An outgoing message must stay below this size; so must a line or an event read.
inline constexpr size_t kMcpMessageLimit = 1 << 20;
// Messages (or event-stream lines) received while one response is awaited.
inline constexpr size_t kMcpWaitLimit = 512;
// How long a waiting session sleeps before it looks at the stop flag and the deadline again.
inline constexpr std::chrono::milliseconds kMcpPollSlice{65};

class McpError : public std::runtime_error {
 public:
  explicit McpError(std::string_view text) : std::runtime_error(std::string(text)) {}
};

using McpClock = std::chrono::steady_clock;

// The stop flag and the deadline every operation of the client takes.
struct McpLimit {
  const std::atomic<bool>* stop = nullptr;  // never set when null
  McpClock::time_point deadline;
};

// Throws "The bot turn was stopped." once the flag is set, else "... did not respond in time."
// once the deadline has come.
void check_mcp_deadline(const McpLimit& limit);

// Whether the message is the response to request `id`: "jsonrpc" "2.0", an integer id equal to it,
// and a `result` or an `error`.
bool is_mcp_response_to(const json::Value& message, uint32_t id);
// The answer to a request from the server ("ping" gets an empty result, anything else a -32601
// refusal), or none when the message is no request.
std::optional<json::Value> answer_mcp_server_request(const json::Value& message);

// The compact text of an outgoing message; throws the local-limit text when it is 1 MiB or more.
std::string mcp_message_text(const json::Value& message);

// How one kind of connection moves messages.
class McpTransport {
 public:
  virtual ~McpTransport() = default;
  // Sends the message; when `response_id` is set, waits for that response (answering server
  // requests meanwhile) and answers it. Throws McpError.
  virtual std::optional<json::Value> exchange(const json::Value& message,
                                              std::optional<uint32_t> response_id,
                                              const McpLimit& limit) = 0;
  // Told the protocol version once `initialize` succeeded; throws when the transport refuses it.
  virtual void negotiated(const std::string& version) { (void)version; }
};

class McpSession {
 public:
  explicit McpSession(std::unique_ptr<McpTransport> transport) : transport_(std::move(transport)) {}

  // The `result` of the method's response. Throws McpError.
  json::Value request(std::string_view method, json::Value params, const McpLimit& limit);
  // A notification: nothing is awaited.
  void notify(std::string_view method, const McpLimit& limit);
  McpTransport& transport() { return *transport_; }

 private:
  std::unique_ptr<McpTransport> transport_;
  uint32_t next_id_ = 1;
};

// Opens the entry's transport in `folder` (a stdio server's working folder) and completes the
// handshake. Throws McpError; a server started before a failure is ended.
McpSession start_mcp_server(const std::filesystem::path& folder, const json::Value& entry,
                            const McpLimit& limit);

}  // namespace vesk::desktop::bots
