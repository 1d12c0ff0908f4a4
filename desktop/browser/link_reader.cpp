#include "desktop/browser/link_reader.hpp"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>

#include "browser_protocol/link_lines.hpp"
#include "core/json/json.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::desktop::browser {

std::optional<browser_protocol::FromHost> read_message(pty_daemon::LineReader& reader) {
  std::optional<std::string> line = browser_protocol::next_link_line(reader);
  if (!line) return std::nullopt;
  try {
    return browser_protocol::deserialize_from_host(*line);
  } catch (const core::json::Error&) {
    throw std::runtime_error("invalid data");
  }
}

namespace {

// A listener that throws must not take the link down with it: the failure is reported and the
// reading goes on.
template <class F>
void call_listener(F&& call) {
  try {
    call();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "browser: %s\n", e.what());
  }
}

void run_link_reader(const std::shared_ptr<LinkConnection>& connection,
                     const std::weak_ptr<LinkListener>& listener) {
  pty_daemon::LineReader reader(connection->socket.get(), 8192);
  for (;;) {
    std::optional<browser_protocol::FromHost> message;
    try {
      message = read_message(reader);
    } catch (const std::exception&) {
      break;
    }
    if (!message) break;
    if (auto target = listener.lock()) call_listener([&] { target->on_host_message(*message); });
  }
  connection->closed.store(true);
  if (auto target = listener.lock()) call_listener([&] { target->on_link_closed(); });
}

}  // namespace

void start_link_reader(std::shared_ptr<LinkConnection> connection,
                       std::weak_ptr<LinkListener> listener) {
  std::thread([connection = std::move(connection), listener = std::move(listener)] {
    pty_daemon::name_this_thread("browser-link");
    run_link_reader(connection, listener);
  }).detach();
}

}  // namespace vesk::desktop::browser
