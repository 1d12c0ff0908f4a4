// The one client of the terminal daemon: finds it through its folder (`address`, `token`), proves
// itself with `hello`, then writes requests and reads messages, one JSON line each.
//
// A `DaemonLink` is shared by its writers (and a reader thread, which holds the connection only):
// when the last copy of a link is dropped the connection is shut down, so its reader thread ends.
// Writers are not serialised: a caller writing from several threads holds its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "pty_daemon/channel.hpp"
#include "pty_daemon/protocol.hpp"

namespace vesk::pty_daemon {

class LinkConnection;

class DaemonLink {
 public:
  explicit DaemonLink(std::shared_ptr<LinkConnection> connection);

  // Writes one whole line (the text and a line feed). Throws `DaemonError`.
  void write_line(std::string_view text) const;

  const std::shared_ptr<LinkConnection>& connection() const;

 private:
  struct Handle;
  std::shared_ptr<Handle> handle_;
};

// How long the desktop waits for the daemon to accept a connection and answer one message.
inline constexpr std::chrono::milliseconds kDaemonAnswerLimit{2000};

// Connects and passes the hello, each within `limit`. Throws `DaemonError`: NotFound when
// `address` or `token` is missing, Io when nobody listens, TimedOut, UnexpectedEof, InvalidData,
// or Refused with "the daemon refused this connection: " and the reply's text form.
DaemonLink connect_daemon(const std::filesystem::path& folder,
                          std::chrono::milliseconds limit = kDaemonAnswerLimit);

// Starts the link's reader thread: every line that parses as a message goes into the channel;
// it ends at the end of the link, a read failure, a receiver that is gone, or right after
// passing on the fell-behind error. With a `queue_limit` the channel holds at most that many
// messages and the reader stops reading the socket while it is full.
Receiver<Message> spawn_link_reader(const DaemonLink& link, size_t queue_limit = 0);

// Starts a thread that reads the link and drops every message until the link ends (a link whose
// answers nobody needs, which must still be read so that the daemon never finds it behind).
void spawn_link_drain(const DaemonLink& link);

// Starts a thread that reads the link and hands every line that parses as a message to `each`, in
// order, until the link ends.
void spawn_link_watch(const DaemonLink& link, std::function<void(Message)> each);

struct DaemonClient {
  DaemonLink link;
  Receiver<Message> messages;
};

DaemonClient connect_daemon_client(const std::filesystem::path& folder,
                                   std::chrono::milliseconds limit = kDaemonAnswerLimit);

// A link whose writes each give up after `send_limit` and whose reader holds at most
// `queue_limit` messages (the remote server's terminal attachments). Throws `DaemonError`.
DaemonClient connect_bounded_daemon_client(const std::filesystem::path& folder,
                                           size_t queue_limit,
                                           std::chrono::milliseconds send_limit);

void write_request_line(const DaemonLink& link, const Request& request);

// How the hook relay hands an event to the daemon.
void send_daemon_event(DaemonClient& client, const Request& request);

// Leaves an agent hook (the payload as compact JSON text) with the daemon of `folder`, which keeps
// it for the session's next attachment; waits at most `limit` for its answer. True when the
// daemon answered `ok`; every failure is false.
bool deliver_hook_to_daemon(const std::filesystem::path& folder, const std::string& session,
                            const std::string& harness, const std::string& payload_text,
                            std::chrono::milliseconds limit = std::chrono::seconds(1));

// The next message within `timeout`: Item (in `out`), TimedOut, or Disconnected once the reader
// ended and every earlier message was taken.
RecvStatus recv_daemon_message(DaemonClient& client, std::chrono::milliseconds timeout,
                               Message& out);

struct DaemonUsageTotals {
  uint64_t sessions = 0;
  uint64_t memory_kib = 0;
  uint64_t cpu_millis = 0;
};

// Opens a link, asks `usage` and closes, all within `timeout`. Throws `DaemonError` (TimedOut
// once the deadline passed, Refused, InvalidData, ...).
DaemonUsageTotals query_daemon_usage(const std::filesystem::path& folder,
                                     std::chrono::milliseconds timeout);

}  // namespace vesk::pty_daemon
