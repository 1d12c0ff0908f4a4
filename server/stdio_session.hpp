// The session over standard input and output: the loop that reads every frame, checks sequence
// and acknowledgement numbers, drops the journal files of acknowledged replies and routes each
// message at once: requests to admission and a worker thread, stream messages to the thread of
// their channel. It returns after every thread it started has finished.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "server/channel_table.hpp"
#include "server/frame_io.hpp"
#include "server/request_dispatch.hpp"
#include "server/request_journal.hpp"
#include "server/session_output.hpp"

namespace vesk::server {

// What a stream thread works with.
struct StreamContext {
  uint32_t channel = 0;
  std::shared_ptr<ChannelQueue> input;
  std::shared_ptr<SessionOutput> output;
};

// The event streams of the host: worktree watches, terminal attachments and port tunnels. Each
// method runs on the stream's own thread and returns when the stream ends; the host's watcher,
// terminal daemon link and tunnels implement them. These defaults end the stream at once.
class SessionStreams {
 public:
  virtual ~SessionStreams() = default;
  virtual void watch(const StreamContext& stream, const rpc::message::WatchSubscribe& subscribe);
  virtual void terminal(const StreamContext& stream, const rpc::message::TerminalAttach& attach);
  virtual void tunnel(const StreamContext& stream, const rpc::message::TunnelOpen& open);
};

struct SessionParts {
  std::shared_ptr<SessionOutput> output;
  RequestJournal journal;
  RequestHost& host;
  SessionStreams& streams;
};

// Runs the session until the desktop closes its stream (returns) or it fails (throws
// rpc::FrameError), in both cases after every request and stream thread has finished.
void run_stdio_session(FrameReader& input, SessionParts& parts);

// Whether the request is recorded in the journal before it runs.
bool request_journaled(const rpc::Request& request);

inline constexpr const char* kTooManyRequestsText =
    "The remote host has too many requests in progress.";

}  // namespace vesk::server
