// The connections to a sign-in's loopback listener (`LoopbackSignIn`'s, or the ChatGPT sign-in's),
// served side by side so that a slow one holds up no other. A connection whose peer belongs to
// another user (as the kernel's socket table says) is closed unread: nothing another user sends
// reaches the sign-in. Each connection has `head_limit` to send its request head: up to the blank
// line, at most 16 KiB, or with `HeadEnd::RequestLine` only the request line up to its line feed,
// at most 4,096 bytes. A head that came whole gets the answer `answer` makes of it; one that did
// not, or whose peer closed before it was whole, gets `unfinished` (closed unanswered when that
// is empty). After its answer a connection stops sending, reads and drops what the peer still
// sends (the rest of its head included) and closes once the peer has closed (or after a second),
// so the answer never ends in a reset.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::github {

class CallbackConnections {
 public:
  enum class HeadEnd { BlankLine, RequestLine };
  using Answer = std::function<std::string(std::string_view head)>;
  // Also given `read`: everything read from the connection, the head and the bytes that came
  // with it.
  using ReadAnswer = std::function<std::string(std::string_view head, std::string_view read)>;
  CallbackConnections(int listener, std::chrono::milliseconds head_limit,
                      std::string unfinished = {}, HeadEnd head_end = HeadEnd::BlankLine);
  ~CallbackConnections();  // closes every connection
  CallbackConnections(const CallbackConnections&) = delete;
  CallbackConnections& operator=(const CallbackConnections&) = delete;

  // Waits at most `wait` for the listener or a connection, then takes the new connections and
  // serves what arrived. Throws std::system_error when the listener fails.
  void serve(std::chrono::milliseconds wait, const Answer& answer);
  void serve_reads(std::chrono::milliseconds wait, const ReadAnswer& answer);
  // Waits at most `limit` for the peers of answered connections to close; closes all.
  void finish(std::chrono::milliseconds limit);

 private:
  struct Connection {
    int fd = -1;
    std::string head;
    std::chrono::steady_clock::time_point until;
    bool answered = false;
  };
  void take_new();
  // Reads what arrived; false once the connection is done with.
  bool step(Connection& connection, const ReadAnswer* answer);
  // Sends `text`, ends the sending side and lets the connection linger to drain.
  static void answer_with(Connection& connection, std::string_view text);
  // Polls the listener (when given) and the connections for at most `wait`.
  void wait_for_input(std::chrono::milliseconds wait, bool with_listener) const;

  int listener_;
  std::chrono::milliseconds head_limit_;
  std::string unfinished_;
  HeadEnd head_end_;
  std::vector<Connection> open_;
};

}  // namespace vesk::github
