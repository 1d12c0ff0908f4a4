#include "desktop/remote/server_link.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "desktop/log/log.hpp"
#include "rpc/frame_reader.hpp"

namespace vesk::desktop::remote {
namespace {

namespace msg = rpc::message;

// What the reader hands the dispatcher: a frame, a read error, or (neither) the end of the link.
struct Incoming {
  std::optional<rpc::Frame> frame;
  std::optional<rpc::FrameError> error;
};

// Starts the child with its input and output on pipes. Throws ServerConnectionError (Io).
core::git::PipedChild start_child(core::git::ChildCommand& command) {
  command.own_session = true;
  try {
    return core::git::start_piped_child(command);
  } catch (const std::system_error& error) {
    throw ServerConnectionError::io(error.code().message());
  }
}

// Ends the child's whole session group and reaps it.
void end_child(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void write_all(int fd, const std::string& bytes, bool& ok) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void run_writer(std::shared_ptr<BoundedQueue<std::string>> outgoing, int fd) {
  // A child that died makes the write fail with EPIPE instead of ending the program.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  bool ok = true;
  while (ok) {
    auto bytes = outgoing->pop();
    if (!bytes) break;
    write_all(fd, *bytes, ok);
  }
  outgoing->close();
  ::close(fd);
}

void run_reader(std::shared_ptr<BoundedQueue<Incoming>> incoming, int fd) {
  rpc::FrameReader reader(fd);
  for (;;) {
    Incoming item;
    bool last = false;
    try {
      item.frame = reader.read_frame();
      last = !item.frame;
    } catch (const rpc::FrameError& error) {
      item.frame.reset();
      item.error = error;
      last = true;
    }
    if (!incoming->push(std::move(item)) || last) break;
  }
  ::close(fd);
}

// Closes every waiting call and every stream of a link that ended. Under the link lock.
void release_waiters(LinkState& link) {
  for (auto& [channel, slot] : link.pending) slot->close();
  link.pending.clear();
  for (auto& [channel, stream] : link.streams) {
    if (stream.credits) stream.credits->close();
    stream.events->close();
  }
  link.streams.clear();
}

// Takes one frame the server sent; false when it ends the link.
bool accept_frame(Connection& connection, rpc::Frame frame) {
  std::lock_guard writer_guard(connection.writer_mutex);
  std::lock_guard link_guard(connection.link_mutex);
  LinkState& link = connection.link;
  if (!link.alive || frame.seq != link.last_received + 1 || frame.ack < link.highest_ack ||
      frame.ack > connection.writer.last_sent) {
    return false;
  }
  link.last_received = frame.seq;
  link.highest_ack = frame.ack;
  link.last_activity = Clock::now();
  const uint32_t channel = frame.channel;
  auto& body = static_cast<rpc::Message::variant&>(frame.body);
  if (std::holds_alternative<msg::Pong>(body)) return channel == 0;
  if (channel == 0) return false;
  if (auto* response = std::get_if<rpc::ResponseResult>(&body)) {
    if (auto found = link.pending.find(channel); found != link.pending.end()) {
      found->second->fulfil(std::move(*response));
      link.pending.erase(found);
    }
    return true;
  }
  if (auto* event = std::get_if<rpc::ServerEvent>(&body)) {
    route_event(link.streams, channel, std::move(*event));
    return true;
  }
  if (std::holds_alternative<msg::TunnelCredit>(body)) {
    if (auto found = link.streams.find(channel);
        found != link.streams.end() && found->second.credits) {
      found->second.credits->add();
    }
    return true;
  }
  if (std::holds_alternative<msg::StreamFailed>(body)) {
    log::warn(kLogTarget, "remote stream " + std::to_string(channel) + " was closed by the server");
    remove_stream(link, channel);
    return true;
  }
  return false;
}

// The keepalive tick: false when the link is to end. `retry_soon` is set when the ping found the
// outgoing queue full.
bool keepalive(Connection& connection, bool& retry_soon) {
  std::lock_guard writer_guard(connection.writer_mutex);
  std::lock_guard link_guard(connection.link_mutex);
  if (!connection.link.alive || Clock::now() - connection.link.last_activity >= kSilenceLimit) {
    return false;
  }
  try {
    write_frame(connection, 0, msg::Ping{});
  } catch (const ServerConnectionError& error) {
    if (error.kind() != ConnectionErrorKind::Busy) return false;
    retry_soon = true;
  }
  return true;
}

struct LinkThreads {
  core::git::PipedChild child;
  std::shared_ptr<BoundedQueue<Incoming>> incoming;
  std::shared_ptr<BoundedQueue<std::string>> outgoing;
  std::thread writer;
  std::thread reader;

  // Ends the child and both threads.
  void finish() {
    end_child(child.pid);
    incoming->close();
    outgoing->close();
    if (writer.joinable()) writer.join();
    if (reader.joinable()) reader.join();
  }
};

void run_dispatcher(std::weak_ptr<Connection> weak, std::shared_ptr<LinkEnd> ended,
                    LinkThreads threads, std::shared_ptr<StatusCell> status) {
  auto next_keepalive = Clock::now() + kKeepaliveEvery;
  try {
    for (;;) {
      bool closed = false;
      auto item = threads.incoming->pop_until(next_keepalive, &closed);
      if (item) {
        if (!item->frame) break;  // a read error or the end of the link
        auto connection = weak.lock();
        if (!connection || !accept_frame(*connection, std::move(*item->frame))) break;
        continue;
      }
      if (closed) break;
      if (Clock::now() < next_keepalive) continue;
      next_keepalive = Clock::now() + kKeepaliveEvery;
      auto connection = weak.lock();
      if (!connection) break;
      bool retry_soon = false;
      if (!keepalive(*connection, retry_soon)) break;
      if (retry_soon) next_keepalive = Clock::now() + std::chrono::milliseconds(5);
    }
  } catch (const std::exception& error) {
    log::warn(kLogTarget, std::string("the link to Vesk Server failed: ") + error.what());
  }
  if (auto connection = weak.lock()) {
    std::lock_guard link_guard(connection->link_mutex);
    if (connection->link.alive) {
      status->set(ConnectionStatus::Offline, ServerConnectionError::disconnected().what());
      connection->link.alive = false;
      release_waiters(connection->link);
    }
  }
  threads.finish();
  ended->mark();
}

}  // namespace

void remove_stream(LinkState& link, uint32_t channel) {
  auto found = link.streams.find(channel);
  if (found == link.streams.end()) return;
  if (found->second.credits) found->second.credits->close();
  found->second.events->close();
  link.streams.erase(found);
}

bool CreditSlot::take(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return !open_ || credits_ > 0; });
  if (!open_ || credits_ == 0) return false;
  --credits_;
  return true;
}

void CreditSlot::add() {
  std::lock_guard guard(mutex_);
  if (open_ && credits_ < kMaxCredits) {
    ++credits_;
    changed_.notify_one();
  }
}

void CreditSlot::close() {
  std::lock_guard guard(mutex_);
  open_ = false;
  changed_.notify_all();
}

void ReplySlot::fulfil(rpc::ResponseResult result) {
  std::lock_guard guard(mutex_);
  result_ = std::move(result);
  changed_.notify_all();
}

void ReplySlot::close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
  changed_.notify_all();
}

std::optional<rpc::ResponseResult> ReplySlot::wait_until(Clock::time_point deadline,
                                                         bool& timed_out) {
  std::unique_lock lock(mutex_);
  timed_out = !changed_.wait_until(lock, deadline, [&] { return closed_ || result_.has_value(); });
  return std::move(result_);
}

void HandshakeStop::stop() {
  std::function<void()> end_wait;
  {
    std::lock_guard guard(mutex_);
    stopped_ = true;
    end_wait = std::exchange(end_wait_, nullptr);
  }
  if (end_wait) end_wait();
}

void HandshakeStop::watch(std::function<void()> end_wait) {
  {
    std::lock_guard guard(mutex_);
    if (!stopped_) {
      end_wait_ = std::move(end_wait);
      return;
    }
  }
  end_wait();
}

void HandshakeStop::unwatch() {
  std::lock_guard guard(mutex_);
  end_wait_ = nullptr;
}

std::shared_ptr<Connection> spawn_connection(core::git::ChildCommand command,
                                             std::shared_ptr<StatusCell> status,
                                             HandshakeStop* stop) {
  LinkThreads threads;
  threads.child = start_child(command);
  threads.incoming = std::make_shared<BoundedQueue<Incoming>>(1);
  threads.outgoing = std::make_shared<BoundedQueue<std::string>>(kOutgoingFrames);
  try {
    threads.writer = std::thread(run_writer, threads.outgoing, threads.child.input);
    threads.reader = std::thread(run_reader, threads.incoming, threads.child.output);
  } catch (const std::system_error& error) {
    if (!threads.writer.joinable()) ::close(threads.child.input);
    ::close(threads.child.output);
    threads.finish();
    throw ServerConnectionError::io(error.what());
  }
  // A stop closes the queue the handshake waits on, which then fails as Disconnected.
  struct Watch {
    HandshakeStop* stop;
    ~Watch() {
      if (stop) stop->unwatch();
    }
  } watch{stop};
  if (stop) stop->watch([incoming = threads.incoming] { incoming->close(); });
  try {
    std::string hello;
    try {
      hello =
          rpc::encode_frame(rpc::Frame{0, 0, 0, msg::Hello{rpc::kProtocolVersion, std::nullopt}});
    } catch (const rpc::FrameError& error) {
      throw ServerConnectionError::frame(error);
    }
    if (threads.outgoing->try_push(std::move(hello)) != Offer::Accepted) {
      throw ServerConnectionError::disconnected();
    }
    bool closed = false;
    auto first = threads.incoming->pop_until(Clock::now() + kHandshakeWait, &closed);
    if (!first) {
      if (closed) throw ServerConnectionError::disconnected();
      throw ServerConnectionError::timed_out();
    }
    if (first->error) throw ServerConnectionError::frame(*first->error);
    if (!first->frame) throw ServerConnectionError::disconnected();
    std::optional<core::json::Uuid> journal;
    try {
      journal = rpc::check_hello(std::move(*first->frame));
    } catch (const rpc::FrameError& error) {
      throw ServerConnectionError::frame(error);
    }
    if (!journal) throw ServerConnectionError::frame(rpc::FrameError::invalid());

    auto connection = std::make_shared<Connection>();
    connection->journal = *journal;
    connection->writer.outgoing = threads.outgoing;
    connection->link.last_activity = Clock::now();
    connection->wake_dispatcher = [incoming = std::weak_ptr(threads.incoming)] {
      if (auto queue = incoming.lock()) queue->close();
    };
    std::thread(run_dispatcher, std::weak_ptr<Connection>(connection), connection->ended,
                std::move(threads), std::move(status))
        .detach();
    return connection;
  } catch (...) {
    threads.finish();
    throw;
  }
}

void write_frame(Connection& connection, uint32_t channel, rpc::Message body) {
  WriterState& writer = connection.writer;
  const uint64_t seq = writer.last_sent + 1;
  std::string bytes;
  try {
    bytes =
        rpc::encode_frame(rpc::Frame{channel, seq, connection.link.last_received, std::move(body)});
  } catch (const rpc::FrameError& error) {
    throw ServerConnectionError::frame(error);
  }
  switch (writer.outgoing->try_push(std::move(bytes))) {
    case Offer::Accepted:
      writer.last_sent = seq;
      return;
    case Offer::Full:
      throw ServerConnectionError::busy();
    case Offer::Closed:
      throw ServerConnectionError::disconnected();
  }
}

core::json::Value send_and_wait(Connection& connection, const core::json::Uuid& id,
                                const rpc::Request& request, Clock::time_point deadline) {
  if (Clock::now() >= deadline) throw ServerConnectionError::timed_out();
  auto slot = std::make_shared<ReplySlot>();
  uint32_t channel = 0;
  {
    std::lock_guard writer_guard(connection.writer_mutex);
    std::lock_guard link_guard(connection.link_mutex);
    if (!connection.link.alive) throw ServerConnectionError::disconnected();
    if (connection.link.pending.size() >= kMaxPendingRequests) throw ServerConnectionError::busy();
    if (connection.writer.channel_counter == UINT32_MAX) throw ServerConnectionError::unavailable();
    channel = connection.writer.channel_counter + 1;
    write_frame(connection, channel, msg::Request{id, request});
    connection.writer.channel_counter = channel;
    connection.link.pending[channel] = slot;
  }
  bool timed_out = false;
  auto result = slot->wait_until(deadline, timed_out);
  if (!result) {
    if (!timed_out) throw ServerConnectionError::disconnected();
    std::lock_guard link_guard(connection.link_mutex);
    connection.link.pending.erase(channel);
    throw ServerConnectionError::timed_out();
  }
  auto& answer = static_cast<rpc::ResponseResult::variant&>(*result);
  if (auto* failure = std::get_if<rpc::RpcFailure>(&answer)) {
    throw ServerConnectionError::remote(std::move(*failure));
  }
  return std::move(std::get<core::json::Value>(answer));
}

void drop_connection(Connection& connection) {
  {
    std::lock_guard link_guard(connection.link_mutex);
    connection.link.alive = false;
    release_waiters(connection.link);
  }
  // The writer stops and closes the server's input: the server ends, and with it ssh, so the
  // dispatcher reaps the child at once instead of at its next keepalive.
  connection.writer.outgoing->close();
}

void route_event(std::map<uint32_t, StreamEntry>& streams, uint32_t channel,
                 rpc::ServerEvent event) {
  auto found = streams.find(channel);
  if (found == streams.end()) return;
  StreamEntry& stream = found->second;
  const bool change = std::holds_alternative<rpc::event::WatchChanged>(
      static_cast<const rpc::ServerEvent::variant&>(event));
  switch (stream.events->try_push(std::move(event))) {
    case Offer::Accepted:
      return;
    case Offer::Full:
      if (change && stream.mark != StreamMark::Never) {
        stream.mark = StreamMark::WatchDropped;
        return;
      }
      log::warn(kLogTarget,
                "remote stream " + std::to_string(channel) + " exceeded its event queue");
      break;
    case Offer::Closed:  // its owner is gone
      break;
  }
  if (stream.credits) stream.credits->close();
  stream.events->close();
  streams.erase(found);
}

void end_connection_now(Connection& connection) {
  drop_connection(connection);
  // A closed incoming queue ends the dispatcher's wait, and with it the link.
  if (connection.wake_dispatcher) connection.wake_dispatcher();
}

}  // namespace vesk::desktop::remote
