#include "desktop/remote/server_streams.hpp"

#include <thread>
#include <variant>

namespace vesk::desktop::remote {
namespace {

namespace msg = rpc::message;
using namespace std::chrono_literals;

constexpr size_t kWatchQueue = 64;

// Sleeps up to `pause` in short steps; false when watching should stop.
bool pause_while_watching(HostServerEntry& entry, const std::atomic<bool>& keep_watching,
                          std::chrono::milliseconds pause) {
  const auto end = Clock::now() + pause;
  while (Clock::now() < end) {
    if (!keep_watching || entry.closed) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(50ms, end - Clock::now()));
  }
  return keep_watching && !entry.closed;
}

}  // namespace

uint32_t open_stream(Connection& connection, std::shared_ptr<EventQueue> events, StreamMark mark,
                     std::shared_ptr<CreditSlot> credits) {
  std::lock_guard writer_guard(connection.writer_mutex);
  std::lock_guard link_guard(connection.link_mutex);
  if (!connection.link.alive) throw ServerConnectionError::disconnected();
  if (connection.link.streams.size() >= kMaxStreams) throw ServerConnectionError::busy();
  if (connection.writer.channel_counter == UINT32_MAX) throw ServerConnectionError::unavailable();
  const uint32_t channel = ++connection.writer.channel_counter;
  connection.link.streams[channel] = StreamEntry{std::move(events), std::move(credits), mark};
  return channel;
}

void close_stream(Connection& connection, uint32_t channel) {
  std::lock_guard link_guard(connection.link_mutex);
  remove_stream(connection.link, channel);
}

void send_message(Connection& connection, uint32_t channel, rpc::Message message) {
  std::lock_guard writer_guard(connection.writer_mutex);
  std::lock_guard link_guard(connection.link_mutex);
  if (!connection.link.alive) throw ServerConnectionError::disconnected();
  const bool abort =
      std::holds_alternative<msg::StreamAbort>(static_cast<const rpc::Message::variant&>(message));
  if (!abort && !connection.link.streams.contains(channel)) {
    throw ServerConnectionError::disconnected();
  }
  write_frame(connection, channel, std::move(message));
}

void send_retrying(Connection& connection, uint32_t channel, rpc::Message message) {
  const auto deadline = Clock::now() + 5s;
  for (;;) {
    try {
      send_message(connection, channel, message);
      return;
    } catch (const ServerConnectionError& error) {
      if (error.kind() != ConnectionErrorKind::Busy || Clock::now() >= deadline) throw;
    }
    std::this_thread::sleep_for(5ms);  // outside the locks
  }
}

void send_agent_tool_reply(Connection& connection, uint32_t channel, const core::json::Uuid& id,
                           core::json::Value result) {
  send_retrying(connection, channel, msg::AgentToolReply{id, std::move(result)});
}

void abort_stream(Connection& connection, uint32_t channel) {
  close_stream(connection, channel);
  try {
    send_retrying(connection, channel, msg::StreamAbort{});
  } catch (const ServerConnectionError&) {
  }
}

core::json::Value agent_tool_reply(std::string_view message) {
  core::json::Object text{{"type", "text"}, {"text", message}};
  return core::json::Object{{"isError", true}, {"content", core::json::Array{std::move(text)}}};
}

rpc::ServerEvent everything_changed() {
  return rpc::event::WatchChanged{{}, true, true};
}

void watch_remote_worktree(HostServerEntry& entry, const std::string& worktree_path,
                           WorktreeChangeSink& sink, const std::atomic<bool>& keep_watching) {
  bool renewed = false;
  while (keep_watching && !entry.closed) {
    std::shared_ptr<Connection> connection;
    try {
      connection = connect_server(entry, false);
    } catch (const ServerConnectionError&) {
      if (!pause_while_watching(entry, keep_watching, 1s)) return;
      continue;
    }
    auto events = std::make_shared<EventQueue>(kWatchQueue);
    uint32_t channel = 0;
    try {
      channel = open_stream(*connection, events, StreamMark::Watch, nullptr);
    } catch (const ServerConnectionError&) {
      if (!pause_while_watching(entry, keep_watching, 250ms)) return;
      continue;
    }
    try {
      send_message(*connection, channel, msg::WatchSubscribe{worktree_path});
    } catch (const ServerConnectionError&) {
      close_stream(*connection, channel);
      if (!pause_while_watching(entry, keep_watching, 250ms)) return;
      continue;
    }
    if (renewed) sink.changed(everything_changed());
    renewed = true;

    bool lost = false;
    std::optional<rpc::ServerEvent> failure;
    while (keep_watching && !entry.closed) {
      bool closed = false;
      auto event = events->pop_until(Clock::now() + 500ms, &closed);
      if (closed) {
        lost = true;
        break;
      }
      if (!event) continue;
      const auto& alt = static_cast<const rpc::ServerEvent::variant&>(*event);
      if (std::holds_alternative<rpc::event::WatchChanged>(alt)) {
        bool dropped = false;
        {
          std::lock_guard link_guard(connection->link_mutex);
          auto found = connection->link.streams.find(channel);
          if (found != connection->link.streams.end() &&
              found->second.mark == StreamMark::WatchDropped) {
            found->second.mark = StreamMark::Watch;
            dropped = true;
          }
        }
        sink.changed(dropped ? everything_changed() : *event);
      } else if (std::holds_alternative<rpc::event::WatchError>(alt)) {
        failure = std::move(*event);
        break;
      }
    }
    if (failure) {
      // The host's watcher is gone: the error is handed over and the watch ends for good.
      sink.changed(*failure);
      abort_stream(*connection, channel);
      return;
    }
    abort_stream(*connection, channel);
    if (!lost) return;
    if (!pause_while_watching(entry, keep_watching, 250ms)) return;
  }
}

}  // namespace vesk::desktop::remote
