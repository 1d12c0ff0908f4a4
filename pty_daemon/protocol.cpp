#include "pty_daemon/protocol.hpp"

#include <type_traits>

#include "core/json/text.hpp"

namespace vesk::pty_daemon {
namespace {

// Texts in their debug form: double quotes, backslash escapes.
std::string render(const std::string& s) { return json::text::debug_quoted(s); }
template <class N>
  requires std::is_arithmetic_v<N>
std::string render(N n) { return std::to_string(n); }
template <class T>
std::string render(const std::optional<T>& v) {
  return v ? "Some(" + render(*v) + ")" : "None";
}
std::string render(const PendingEvent& e) {
  return "PendingEvent { harness: " + render(e.harness) + ", payload: " + render(e.payload) + " }";
}
std::string render(const OutsideSession& o) {
  return "OutsideSession { id: " + render(o.id) + ", cwd: " + render(o.cwd) +
         ", program: " + render(o.program) + " }";
}
std::string render(const SessionUsage& u) {
  return "SessionUsage { id: " + render(u.id) + ", memory_kib: " + render(u.memory_kib) +
         ", cpu_millis: " + render(u.cpu_millis) + " }";
}
template <class T>
std::string render(const std::vector<T>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + render(list[i]);
  return out + "]";
}

}  // namespace

VESK_JSON_DEFINE_CODEC(Request);

std::string serialize_daemon_request(const Request& request) { return json::to_string(request); }
std::string serialize_daemon_message(const Message& message) { return json::to_string(message); }

Request parse_daemon_request(std::string_view line) { return json::from_str<Request>(line); }
Message parse_daemon_message(std::string_view line) { return json::from_str<Message>(line); }
Message parse_checked_daemon_message(std::string_view line) {
  return json::from_checked_utf8<Message>(line);
}

std::string render_message(const Message& message) {
  using namespace message;
  return std::visit(
      [](const auto& m) -> std::string {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, Ok>) {
          return "Ok";
        } else if constexpr (std::is_same_v<M, Created>) {
          return "Created { id: " + render(m.id) + ", pid: " + render(m.pid) + " }";
        } else if constexpr (std::is_same_v<M, Error>) {
          return "Error { message: " + render(m.message) + " }";
        } else if constexpr (std::is_same_v<M, Sessions>) {
          return "Sessions { ids: " + render(m.ids) + " }";
        } else if constexpr (std::is_same_v<M, Snapshot>) {
          return "Snapshot { id: " + render(m.id) + ", data: " + render(m.data) +
                 ", last_seq: " + render(m.last_seq) + ", pid: " + render(m.pid) + " }";
        } else if constexpr (std::is_same_v<M, Output>) {
          return "Output { id: " + render(m.id) + ", seq: " + render(m.seq) +
                 ", data: " + render(m.data) + " }";
        } else if constexpr (std::is_same_v<M, Exit>) {
          return "Exit { id: " + render(m.id) + ", code: " + render(m.code) + " }";
        } else if constexpr (std::is_same_v<M, message::Foreground>) {
          return "Foreground { id: " + render(m.id) + ", group: " + render(m.group) + " }";
        } else if constexpr (std::is_same_v<M, message::Usage>) {
          return "Usage { sessions: " + render(m.sessions) + " }";
        } else if constexpr (std::is_same_v<M, Events>) {
          return "Events { events: " + render(m.events) + " }";
        } else {
          return "Outside { sessions: " + render(m.sessions) + " }";
        }
      },
      static_cast<const Message::variant&>(message));
}

const std::string* error_text(const Message& message) {
  const auto* e = std::get_if<message::Error>(&message);
  return e ? &e->message : nullptr;
}

}  // namespace vesk::pty_daemon
