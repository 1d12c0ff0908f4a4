// One client connection's outgoing side: a queue of at most 1,024 messages and the writer thread
// that puts them on the wire, one JSON line each.
//
// Sends never wait. A send that finds the queue full marks the client as fallen behind and closes
// the outbox for good: the writer then writes what is queued, then the error "terminal daemon
// client fell behind", and ends the connection. A send after the writer ended also closes the
// outbox. The queue also ends when every holder of the `ClientLink` (the client's own thread and
// the sessions it is attached to) has let go. A client that takes no byte for 5 seconds while a
// message waits on the wire is cut off the same way (its queue dropped, the connection ended).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "pty_daemon/protocol.hpp"
#include "pty_daemon/unix_socket.hpp"

namespace vesk::pty_daemon {

inline constexpr size_t kClientQueueLimit = 1024;
inline constexpr std::chrono::milliseconds kClientSendLimit{5000};

// A connected socket shared by the client thread (reading) and the writer thread.
class Connection {
 public:
  explicit Connection(Fd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }
  // Ends both directions; a blocked read returns at once.
  void shut_down();

 private:
  Fd fd_;
};

class ClientQueue;

// Tells whether one queued message has reached the connection.
class Delivery {
 public:
  bool written() const;

 private:
  friend class ClientLink;
  Delivery(std::shared_ptr<ClientQueue> queue, uint64_t place)
      : queue_(std::move(queue)), place_(place) {}
  std::shared_ptr<ClientQueue> queue_;
  uint64_t place_;
};

class ClientLink {
 public:
  // Creates the link and starts its writer thread on `connection`.
  static std::shared_ptr<ClientLink> start(std::shared_ptr<Connection> connection);
  ~ClientLink();

  // True when the message was queued.
  bool send(std::shared_ptr<const Message> message);
  bool send(Message message) { return send(std::make_shared<const Message>(std::move(message))); }
  // As `send`, telling afterwards whether the message was written; none when it was not queued.
  std::optional<Delivery> send_tracked(std::shared_ptr<const Message> message);

  // Takes no more messages: the writer ends the connection once the queued ones are written.
  void close();

  // Waits until everything queued so far has been written or the writer ended, at most until
  // `deadline`.
  void wait_written(std::chrono::steady_clock::time_point deadline) const;

 private:
  explicit ClientLink(std::shared_ptr<ClientQueue> queue) : queue_(std::move(queue)) {}
  // The message's place in the queue's order (from 1), 0 when it was not queued.
  uint64_t push(std::shared_ptr<const Message> message);
  std::shared_ptr<ClientQueue> queue_;
};

}  // namespace vesk::pty_daemon
