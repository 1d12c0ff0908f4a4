// One live link to vesk-server: the ssh child whose standard input and output carry the frames,
// and its three threads. The writer takes encoded frames from the outgoing queue (9 frames) to
// the child's input; the reader reads frames from its output into the incoming queue (1 item, so
// reading pauses while the dispatcher is busy); the dispatcher checks each frame's numbers,
// answers waiting calls, routes stream events, pings every 5 seconds and ends the link after 15
// seconds without an accepted frame, on a protocol violation, or when the link was dropped. Ending
// the link fails every pending call and closes every stream; the child is killed and reaped.
//
// Locks: the writer state's before the link state's; a status cell or credit slot last.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/git/child_process.hpp"
#include "core/json/uuid.hpp"
#include "desktop/remote/bounded_queue.hpp"
#include "desktop/remote/connection_status.hpp"
#include "desktop/remote/server_connection_error.hpp"
#include "rpc/message.hpp"

namespace vesk::desktop::remote {

using Clock = std::chrono::steady_clock;

inline constexpr size_t kOutgoingFrames = 9;
inline constexpr size_t kMaxPendingRequests = 8;
inline constexpr size_t kMaxStreams = 64;
inline constexpr uint32_t kMaxCredits = 32;
inline constexpr auto kHandshakeWait = std::chrono::seconds(12);
inline constexpr auto kKeepaliveEvery = std::chrono::seconds(5);
inline constexpr auto kSilenceLimit = std::chrono::seconds(15);  // ended once reached
inline constexpr std::string_view kLogTarget = "vesk_ide_lib::remote::server_connection";

// The credits that pace what a tunnel sends: open, at most 32, shared by owner and dispatcher.
class CreditSlot {
 public:
  explicit CreditSlot(uint32_t credits = kMaxCredits) : credits_(credits) {}
  // Takes one credit, waiting up to `timeout`; false when the slot is closed or none came.
  bool take(std::chrono::milliseconds timeout);
  void add();
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  uint32_t credits_;
};

using EventQueue = BoundedQueue<rpc::ServerEvent>;

// How a stream treats an overflowing queue.
enum class StreamMark : uint8_t {
  Watch = 0,         // a worktree watch, nothing dropped
  WatchDropped = 1,  // a worktree watch that dropped a change since the last delivery
  Never = 2,         // terminals and tunnels: never coalesced
};

struct StreamEntry {
  std::shared_ptr<EventQueue> events;
  std::shared_ptr<CreditSlot> credits;  // tunnels only
  StreamMark mark = StreamMark::Never;
};

// The waiting side of one request: the response, or closed when the link ended.
class ReplySlot {
 public:
  void fulfil(rpc::ResponseResult result);
  void close();
  // The response; none when closed or at the deadline (`timed_out` tells which).
  std::optional<rpc::ResponseResult> wait_until(Clock::time_point deadline, bool& timed_out);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<rpc::ResponseResult> result_;
  bool closed_ = false;
};

struct LinkState {
  Clock::time_point last_activity;
  std::map<uint32_t, std::shared_ptr<ReplySlot>> pending;
  std::map<uint32_t, StreamEntry> streams;
  uint64_t last_received = 0;
  uint64_t highest_ack = 0;
  bool alive = true;
};

struct WriterState {
  std::shared_ptr<BoundedQueue<std::string>> outgoing;
  uint64_t last_sent = 0;
  uint32_t channel_counter = 0;
};

// Set once the link's dispatcher has reaped the child and joined the writer and reader.
class LinkEnd {
 public:
  void mark() {
    std::lock_guard guard(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  bool wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

class Connection {
 public:
  std::mutex writer_mutex;
  WriterState writer;  // under writer_mutex
  std::mutex link_mutex;
  LinkState link;  // under link_mutex
  core::json::Uuid journal;
  const std::shared_ptr<LinkEnd> ended = std::make_shared<LinkEnd>();
  // Wakes the dispatcher, which then ends the link at once (set by spawn_connection).
  std::function<void()> wake_dispatcher;

  bool alive() {
    std::lock_guard guard(link_mutex);
    return link.alive;
  }
};

// Lets another thread end a handshake in progress, for a quit that must not wait up to 12 seconds
// for a server's hello: once stopped, the handshake that runs and every later one fail at once as
// Disconnected, their child ended.
class HandshakeStop {
 public:
  void stop();
  // For spawn_connection: `end_wait` ends the handshake's wait (called at once when stopped).
  void watch(std::function<void()> end_wait);
  void unwatch();

 private:
  std::mutex mutex_;
  bool stopped_ = false;
  std::function<void()> end_wait_;
};

// Starts `child` (an ssh start command, or any program speaking the protocol on its standard
// streams), says hello and waits up to 12 seconds for the server's hello; on success the three
// threads run and the link is alive. Throws ServerConnectionError: Io (the child did not start),
// Frame (no valid hello: TooLarge, Json, Stream, Invalid, Version), TimedOut, Disconnected (also
// when `stop` ends the wait).
std::shared_ptr<Connection> spawn_connection(core::git::ChildCommand child,
                                             std::shared_ptr<StatusCell> status,
                                             HandshakeStop* stop = nullptr);

// Writes one frame on `channel` with the next sequence number and the last received one as its
// acknowledgement, without waiting. The caller holds both locks. Throws ServerConnectionError:
// Busy (outgoing queue full), Disconnected (the writer stopped), Frame (too large).
void write_frame(Connection& connection, uint32_t channel, rpc::Message body);

// Sends one request under `id` and waits for its answer until `deadline`. Throws
// ServerConnectionError: Remote for a failure the server answered, TimedOut, Busy (8 pending, or
// the outgoing queue full), Disconnected, Unavailable, Frame.
core::json::Value send_and_wait(Connection& connection, const core::json::Uuid& id,
                                const rpc::Request& request, Clock::time_point deadline);

// Marks the link dead: waiting calls fail with Disconnected, streams close, and the server's input
// is closed, so the server and its ssh child end; the dispatcher then reaps the child. The status
// does not change.
void drop_connection(Connection& connection);
// drop_connection, and the dispatcher ends the link now: the ssh child is ended and reaped even
// while the server still runs (a clone in progress), instead of at the next keepalive.
void end_connection_now(Connection& connection);

// Removes stream `channel` from the link's table, closing its queue and credit slot. Under the
// link lock.
void remove_stream(LinkState& link, uint32_t channel);

// Delivers a server event to stream `channel` without waiting (the dispatcher's part, under the
// link lock): a full watch queue coalesces into one everything-changed event, any other full
// queue loses its stream.
void route_event(std::map<uint32_t, StreamEntry>& streams, uint32_t channel,
                 rpc::ServerEvent event);

}  // namespace vesk::desktop::remote
