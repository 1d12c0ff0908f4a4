#include "desktop/bots/mcp/session.hpp"

#include <algorithm>
#include <array>

#include "core/json/json.hpp"
#include "desktop/app_info/app_info.hpp"
#include "desktop/bots/mcp/transports.hpp"

namespace vesk::desktop::bots {

void check_mcp_deadline(const McpLimit& limit) {
  if (limit.stop != nullptr && limit.stop->load()) throw McpError(kMcpStopped);
  if (McpClock::now() >= limit.deadline) throw McpError(kMcpTimedOut);
}

bool is_mcp_response_to(const json::Value& message, uint32_t id) {
  const json::Value* version = message.get("jsonrpc");
  const json::Value* got = message.get("id");
  if (version == nullptr || !version->is_string() || version->as_string() != "2.0") return false;
  if (got == nullptr || got->kind() != json::Value::Kind::U64 || got->as_u64() != id) return false;
  return message.get("result") != nullptr || message.get("error") != nullptr;
}

std::optional<json::Value> answer_mcp_server_request(const json::Value& message) {
  const json::Value* id = message.get("id");
  const json::Value* method = message.get("method");
  if (id == nullptr || method == nullptr || !method->is_string()) return std::nullopt;
  json::Object answer{{"jsonrpc", "2.0"}, {"id", *id}};
  if (method->as_string() == "ping") {
    answer.append_new("result", json::Object{});
  } else {
    answer.append_new("error", json::Object{{"code", -32601}, {"message", "Method not supported"}});
  }
  return json::Value(std::move(answer));
}

std::string mcp_message_text(const json::Value& message) {
  std::string text = json::to_string(message);
  if (text.size() >= kMcpMessageLimit) throw McpError(kMcpOverLimit);
  return text;
}

json::Value McpSession::request(std::string_view method, json::Value params,
                                const McpLimit& limit) {
  const uint32_t id = next_id_++;
  json::Object message{
      {"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
  std::optional<json::Value> response =
      transport_->exchange(json::Value(std::move(message)), id, limit);
  if (!response) throw McpError(kMcpUnsupported);
  if (response->get("error") != nullptr) {
    throw McpError("The MCP server refused " + std::string(method) +
                   ". Check its setup and permissions.");
  }
  const json::Value* result = response->get("result");
  if (result == nullptr) throw McpError(kMcpUnsupported);
  return *result;
}

void McpSession::notify(std::string_view method, const McpLimit& limit) {
  transport_->exchange(json::Value(json::Object{{"jsonrpc", "2.0"}, {"method", method}}),
                       std::nullopt, limit);
}

McpSession start_mcp_server(const std::filesystem::path& folder, const json::Value& entry,
                            const McpLimit& limit) {
  check_mcp_deadline(limit);
  const json::Value* type = entry.get("type");
  const std::string kind = type != nullptr && type->is_string() ? type->as_string() : "stdio";
  std::unique_ptr<McpTransport> transport;
  if (kind == "stdio") {
    const json::Value* command = entry.get("command");
    if (command == nullptr) throw McpError(kMcpNoTransport);
    if (!command->is_string()) throw McpError(kMcpUnsupported);
    transport = open_mcp_stdio(folder, entry);
  } else if (kind == "http") {
    transport = open_mcp_streamable_http(entry);
  } else if (kind == "sse") {
    transport = open_mcp_legacy(entry, limit);
  } else {
    throw McpError(kMcpNoTransport);
  }
  // From here a failure drops the session, which ends the server.
  McpSession session(std::move(transport));
  json::Object params{
      {"protocolVersion", kMcpProtocolVersion},
      {"capabilities", json::Object{}},
      {"clientInfo", json::Object{{"name", "Vesk"}, {"version", app_info::kVersion}}}};
  const json::Value result = session.request("initialize", json::Value(std::move(params)), limit);
  const json::Value* version = result.get("protocolVersion");
  static constexpr std::array<std::string_view, 4> kKnown{"2024-11-05", "2025-03-26", "2025-06-18",
                                                          "2025-11-25"};
  if (version == nullptr || !version->is_string() ||
      std::find(kKnown.begin(), kKnown.end(), version->as_string()) == kKnown.end()) {
    throw McpError(kMcpUnsupported);
  }
  session.transport().negotiated(version->as_string());
  session.notify("notifications/initialized", limit);
  return session;
}

}  // namespace vesk::desktop::bots
