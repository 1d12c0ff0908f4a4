// The connection's output state, shared by every thread of a session: sequence numbers in both
// directions, the journaled replies the desktop has not acknowledged yet, the credit gates of
// event streams and the streams that lost an event. `write_frame` and `post_session_event` are
// the only ways to send; lock order is this mutex, then the process-wide output lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "core/json/uuid.hpp"
#include "rpc/frame.hpp"
#include "server/frame_io.hpp"

namespace vesk::server {

// Flow control of one terminal or tunnel stream: 32 credits, one per event sent.
struct CreditGate {
  static constexpr uint64_t kWindow = 32;
  std::mutex mutex;
  std::condition_variable wake;
  bool open = true;
  uint64_t credits = kWindow;
  void close();
};

// A journaled reply sent on frame `seq`, whose journal files go once the desktop acknowledges it.
struct PendingReply {
  uint64_t seq = 0;
  core::json::Uuid request;
};

class SessionOutput {
 public:
  // Writes to `fd`; frames whose JSON is longer than `frame_limit` are not sent (tests lower it).
  explicit SessionOutput(int fd, size_t frame_limit = rpc::kMaxFrameBody)
      : fd_(fd), frame_limit_(frame_limit) {}

  std::mutex mutex;  // guards everything below
  uint64_t last_sent = 0;
  uint64_t last_received = 0;
  uint64_t last_ack = 0;
  std::deque<PendingReply> unacknowledged;
  std::map<uint32_t, std::shared_ptr<CreditGate>> gates;
  std::set<uint32_t> failed_streams;

  // Stamps and writes one frame; the caller holds `mutex`. A response too large for a frame is
  // replaced by the internal failure "The remote response exceeds the frame limit." with the same
  // numbers. On failure nothing is written and the seq is not used. Throws rpc::FrameError.
  void write_frame(uint32_t channel, rpc::Message body);
  // The same with the body encoded beforehand (encode_body), outside `mutex`.
  void write_frame(uint32_t channel, EncodedBody body);

 private:
  int fd_;
  size_t frame_limit_;
};

// Sends an event of a stream thread: watch events at once, every other event only with a credit
// of the channel's gate (waiting at most 5 seconds for one). True when it was written; an event
// that could not be sent in time marks the stream failed.
bool post_session_event(SessionOutput& output, uint32_t channel, rpc::ServerEvent event);

// Closes the channel's gate and, when it had one, remembers that the stream lost an event.
// The caller holds `output.mutex`.
void mark_stream_failed(SessionOutput& output, uint32_t channel);

// Called by a stream thread as it ends: closes its gate and reports `streamFailed` once when the
// stream lost an event.
void finish_stream(SessionOutput& output, uint32_t channel);

}  // namespace vesk::server
