#include "testing/server_streams.hpp"

#include <stdexcept>

namespace vesk::testing {

std::vector<rpc::Message> rest_of_channel(ServerClient& server, uint32_t channel) {
  server.send(0, rpc::message::Ping{});
  std::vector<rpc::Message> rest;
  for (;;) {
    std::optional<rpc::Frame> frame = server.read();
    if (!frame) throw std::runtime_error("the server ended: " + server.stderr_text());
    const auto& body = static_cast<const rpc::Message::variant&>(frame->body);
    if (frame->channel == 0 && std::holds_alternative<rpc::message::Pong>(body)) return rest;
    if (frame->channel == channel) rest.push_back(std::move(frame->body));
  }
}

std::optional<rpc::Message> read_on_channel(ServerClient& server, uint32_t channel) {
  for (;;) {
    std::optional<rpc::Frame> frame = server.read();
    if (!frame) return std::nullopt;
    if (frame->channel == channel) return std::move(frame->body);
  }
}

uint32_t attach_terminal(ServerClient& server, const std::string& session, uint32_t after_seq,
                         uint16_t cols, uint16_t rows) {
  const uint32_t channel = server.next_channel();
  server.send(channel, rpc::message::TerminalAttach{session, after_seq, cols, rows});
  return channel;
}

std::string read_terminal_until(ServerClient& server, uint32_t channel, std::string_view needle) {
  std::string text;
  while (text.find(needle) == std::string::npos) {
    std::optional<rpc::Message> body = read_on_channel(server, channel);
    if (!body) throw std::runtime_error("the server ended: " + server.stderr_text());
    const auto* event = std::get_if<rpc::ServerEvent>(&static_cast<rpc::Message::variant&>(*body));
    if (event == nullptr) {
      throw std::runtime_error("the terminal stream ended: " + core::json::to_string(*body));
    }
    const auto& alt = static_cast<const rpc::ServerEvent::variant&>(*event);
    if (const auto* snapshot = std::get_if<rpc::event::TerminalSnapshot>(&alt)) {
      text += snapshot->data;
    } else if (const auto* output = std::get_if<rpc::event::TerminalOutput>(&alt)) {
      text += output->data;
    } else if (!std::holds_alternative<rpc::event::AgentHook>(alt)) {
      throw std::runtime_error("the terminal stream ended: " + core::json::to_string(*event));
    }
    server.send(channel, rpc::message::StreamCredit{});
  }
  return text;
}

}  // namespace vesk::testing
