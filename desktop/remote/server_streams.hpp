// Streams on the link to vesk-server: long-lived flows (terminal output and input, tunnel bytes,
// worktree changes) on channels numbered by the same counter as requests. The dispatcher puts the
// server's events of a channel into its stream's queue without waiting; owners send on it.
//
//   auto events = std::make_shared<EventQueue>(64);
//   uint32_t channel = open_stream(*link, events, StreamMark::Watch, nullptr);
//   send_message(*link, channel, rpc::message::WatchSubscribe{path});
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/remote/host_server_entry.hpp"
#include "desktop/remote/server_link.hpp"

namespace vesk::desktop::remote {

// Registers a stream (at most 64 per link) and gives its channel. Throws ServerConnectionError:
// Disconnected, Busy, Unavailable (the channel counter is used up).
uint32_t open_stream(Connection& connection, std::shared_ptr<EventQueue> events, StreamMark mark,
                     std::shared_ptr<CreditSlot> credits);
// Removes the stream locally.
void close_stream(Connection& connection, uint32_t channel);

// Writes a message on `channel`: a streamAbort always, anything else only on an open stream.
// Throws ServerConnectionError: Disconnected, Busy (the outgoing queue is full), Frame.
void send_message(Connection& connection, uint32_t channel, rpc::Message message);
// send_message, trying again every 5 ms while the outgoing queue stays full, for 5 seconds.
void send_retrying(Connection& connection, uint32_t channel, rpc::Message message);
// Answers the host's agent tool call `id` on a terminal's stream.
void send_agent_tool_reply(Connection& connection, uint32_t channel, const core::json::Uuid& id,
                           core::json::Value result);
// Closes the stream locally and tells the server, with the retry of send_retrying. Failures are
// ignored: a link that ended has no stream left to abort.
void abort_stream(Connection& connection, uint32_t channel);

// The result that answers a failed agent tool call: {"isError":true,"content":[{"type":"text",
// "text":message}]}.
core::json::Value agent_tool_reply(std::string_view message);

// A watchChanged event with no directories, everything and git set.
rpc::ServerEvent everything_changed();

class WorktreeChangeSink {
 public:
  virtual ~WorktreeChangeSink() = default;
  // A watchChanged or watchError event of the watched worktree.
  virtual void changed(const rpc::ServerEvent& event) = 0;
};

// Watches a remote worktree on the calling thread until `keep_watching` is cleared or the entry
// is closed (checked at least every 500 ms): subscribes on a stream of its own, reconnects and
// subscribes again after the link is lost (then first reporting that everything changed), and
// reports a run of changes its queue could not hold as one everything-changed event. A
// watchError is handed to the sink and ends the watch for good.
void watch_remote_worktree(HostServerEntry& entry, const std::string& worktree_path,
                           WorktreeChangeSink& sink, const std::atomic<bool>& keep_watching);

}  // namespace vesk::desktop::remote
