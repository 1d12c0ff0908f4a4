#include "pty_daemon/client_link.hpp"

#include <sys/socket.h>

#include <thread>

#include "pty_daemon/error.hpp"
#include "pty_daemon/thread_name.hpp"

namespace vesk::pty_daemon {

class ClientQueue {
 public:
  mutable std::mutex mutex;
  // Wakes those who wait for messages to be written, and the writer for an end.
  mutable std::condition_variable changed;
  // Wakes the writer for a message; a send signals it only when the writer waits, after letting
  // go of the lock, so that a burst of output costs no wake-up per message.
  std::condition_variable work;
  bool writer_idle = false;
  std::deque<std::shared_ptr<const Message>> items;
  bool outbox_closed = false;  // no send is taken any more
  bool holders_gone = false;   // every holder of the link let go
  bool fell_behind = false;
  bool writing = false;        // the writer holds a message it took
  bool writer_ended = false;
  uint64_t queued = 0;   // messages queued so far
  uint64_t written = 0;  // of those, the ones written to the connection
};

namespace {

// Writes queued messages until the queue ends or a write fails.
void write_client_messages(std::shared_ptr<ClientQueue> queue,
                           std::shared_ptr<Connection> connection) {
  name_this_thread("pty-client-out");
  std::string line;
  for (;;) {
    std::shared_ptr<const Message> message;
    {
      std::unique_lock lock(queue->mutex);
      if (queue->writing) ++queue->written;  // the message taken last went out
      queue->writing = false;
      queue->changed.notify_all();
      while (queue->items.empty() && !queue->outbox_closed && !queue->holders_gone) {
        queue->writer_idle = true;
        queue->work.wait(lock);
      }
      queue->writer_idle = false;
      if (queue->items.empty()) break;
      message = std::move(queue->items.front());
      queue->items.pop_front();
      queue->writing = true;
    }
    line = serialize_daemon_message(*message);
    line.push_back('\n');
    try {
      send_all(connection->fd(), line);
    } catch (const std::exception&) {
      std::lock_guard lock(queue->mutex);
      queue->items.clear();
      queue->writer_ended = true;
      queue->writing = false;
      queue->changed.notify_all();
      connection->shut_down();
      return;
    }
  }
  bool fell_behind;
  {
    std::lock_guard lock(queue->mutex);
    fell_behind = queue->fell_behind;
  }
  if (fell_behind) {
    try {
      send_all(connection->fd(),
               serialize_daemon_message(message::Error{std::string(kFellBehind)}) + "\n");
    } catch (const std::exception&) {
    }
  }
  {
    std::lock_guard lock(queue->mutex);
    queue->writer_ended = true;
    queue->writing = false;
    queue->changed.notify_all();
  }
  // The client learns that nothing follows; its reading thread here ends too.
  connection->shut_down();
}

}  // namespace

void Connection::shut_down() { ::shutdown(fd_.get(), SHUT_RDWR); }

std::shared_ptr<ClientLink> ClientLink::start(std::shared_ptr<Connection> connection) {
  auto queue = std::make_shared<ClientQueue>();
  try {
    bound_socket_writes(connection->fd(), kClientSendLimit);
  } catch (const DaemonError&) {
    // Not bounded: the client is still served; only a stalled one is not cut off.
  }
  std::thread(write_client_messages, queue, std::move(connection)).detach();
  return std::shared_ptr<ClientLink>(new ClientLink(std::move(queue)));
}

ClientLink::~ClientLink() {
  std::lock_guard lock(queue_->mutex);
  queue_->holders_gone = true;
  queue_->changed.notify_all();
  queue_->work.notify_all();
}

bool ClientLink::send(std::shared_ptr<const Message> message) {
  return push(std::move(message)) != 0;
}

std::optional<Delivery> ClientLink::send_tracked(std::shared_ptr<const Message> message) {
  const uint64_t place = push(std::move(message));
  if (place == 0) return std::nullopt;
  return Delivery(queue_, place);
}

uint64_t ClientLink::push(std::shared_ptr<const Message> message) {
  uint64_t place;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->outbox_closed) return 0;
    if (queue_->writer_ended) {
      queue_->outbox_closed = true;
      return 0;
    }
    if (queue_->items.size() >= kClientQueueLimit) {
      queue_->fell_behind = true;
      queue_->outbox_closed = true;
      queue_->changed.notify_all();
      queue_->work.notify_all();
      return 0;
    }
    queue_->items.push_back(std::move(message));
    place = ++queue_->queued;
    if (!queue_->writer_idle) return place;
    queue_->writer_idle = false;
  }
  queue_->work.notify_one();
  return place;
}

void ClientLink::close() {
  std::lock_guard lock(queue_->mutex);
  queue_->outbox_closed = true;
  queue_->changed.notify_all();
  queue_->work.notify_all();
}

bool Delivery::written() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->written >= place_;
}

void ClientLink::wait_written(std::chrono::steady_clock::time_point deadline) const {
  std::unique_lock lock(queue_->mutex);
  queue_->changed.wait_until(lock, deadline, [&] {
    return queue_->writer_ended || (queue_->items.empty() && !queue_->writing);
  });
}

}  // namespace vesk::pty_daemon
