// The client side of the hook hub, for the short-lived processes that agent tools start: one
// connection to the hub, checked to belong to this user before anything is written, one request
// written whole, and the answer read back within limits.
//
// The endpoint is 127.0.0.1:PORT (the desktop's hub) or a Unix-socket path. The socket that took
// a TCP connection must be this user's by the kernel's socket table (one exact question over
// netlink): while Vesk is closed another local user could bind its old port and read prompts and
// tool arguments. A Unix socket's peer must be this user by SO_PEERCRED.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vesk::core::agents {

struct HubEndpoint {
  std::variant<uint16_t, std::filesystem::path> where;  // a loopback port, or a socket path
};

// Where a client reaches the hub, and the token the hub expects.
struct HubTarget {
  HubEndpoint endpoint;
  std::string token;
};

// How a client process finds its hub from its environment; none when it has none.
using HubLocator = std::function<std::optional<HubTarget>()>;

// The desktop's hub on 127.0.0.1, as `resolve_hub_address` finds it.
std::optional<HubTarget> loopback_hub_from_env();

// A hub on a Unix socket: VESK_HOOK_TOKEN (UTF-8, not empty) with VESK_HOOK_SOCKET (UTF-8).
std::optional<HubTarget> hub_endpoint_from_env();

class HubClientError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One open connection to the hub; closed on destruction.
class HubConnection {
 public:
  // Connects within `connect_limit` and checks the listener's owner. Throws HubClientError.
  HubConnection(const HubEndpoint& endpoint, std::chrono::milliseconds connect_limit);
  ~HubConnection();
  HubConnection(const HubConnection&) = delete;
  HubConnection& operator=(const HubConnection&) = delete;

  void set_write_limit(std::chrono::milliseconds limit);
  void set_read_limit(std::chrono::milliseconds limit);
  // Throws HubClientError on a failure or a time-out.
  void write_all(std::string_view bytes);
  // One read of at most `max` bytes (empty at end of stream). Throws HubClientError.
  std::string read_once(size_t max);
  // Reads until the hub closes, keeping at most `max` bytes. Throws HubClientError.
  std::string read_to_end(size_t max);

 private:
  int fd_ = -1;
};

// The request text: "POST <path> HTTP/1.1", Host, then Content-Type and X-Vesk-Token (the token
// first when `token_first`), Content-Length, Connection: close, a blank line and the body.
std::string hub_request_text(std::string_view path, std::string_view token, std::string_view body,
                             bool token_first = false);

}  // namespace vesk::core::agents
