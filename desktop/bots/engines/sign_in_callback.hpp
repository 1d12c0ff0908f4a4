// The ChatGPT sign-in's loopback listener: the connections it serves side by side, and the
// reading of one browser request to it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk::desktop::bots {

struct SignInAuthorized {
  std::string code;
  std::string state;
  std::optional<std::string> client_id;
  bool operator==(const SignInAuthorized&) const = default;
};

struct SignInDenied {
  std::string state;
  bool operator==(const SignInDenied&) const = default;
};

using SignInCallback = std::variant<SignInAuthorized, SignInDenied>;

// The callback a request target ("/auth/callback?code=...&state=...") carries; none for a request
// that is not one: another path, no state, no code without an error, or `code`, `state`, `error`
// or `client_id` given twice. Other parameters are ignored; a "+" stays a plus sign.
std::optional<SignInCallback> parse_sign_in_callback(std::string_view target);

// The connections to a loopback listener, served side by side so that a slow one holds up no
// other. A connection whose peer belongs to another user (as the kernel's socket table says) is
// closed unread. Each has `head_limit` to send its request head (up to the blank line, at most
// 16 KiB), else it is closed. A head that came whole gets the answer `answer` makes of it; the
// connection then stops sending, reads and drops what the peer still sends and closes once the
// peer has closed (or after a second), so the answer never ends in a reset.
class CallbackConnections {
 public:
  using Answer = std::function<std::string(std::string_view head)>;
  CallbackConnections(int listener, std::chrono::milliseconds head_limit);
  ~CallbackConnections();  // closes every connection
  CallbackConnections(const CallbackConnections&) = delete;
  CallbackConnections& operator=(const CallbackConnections&) = delete;

  // Waits at most `wait` for the listener or a connection, then takes the new connections and
  // serves what arrived. Throws std::system_error when the listener fails.
  void serve(std::chrono::milliseconds wait, const Answer& answer);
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
  bool step(Connection& connection, const Answer* answer);
  // Polls the listener (when given) and the connections for at most `wait`.
  void wait_for_input(std::chrono::milliseconds wait, bool with_listener) const;

  int listener_;
  std::chrono::milliseconds head_limit_;
  std::vector<Connection> open_;
};

}  // namespace vesk::desktop::bots
