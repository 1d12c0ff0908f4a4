// Another local user (nobody, through setpriv) holding idle TCP connections to a loopback port:
// the neighbour that a local server must not let take its slots, or sending it one request.
// Needs root.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace vesk::testing {

class OtherUserConnections {
 public:
  // Opens `count` connections to 127.0.0.1:port as nobody and returns once all are connected
  // (the server may close some; they stay open on nobody's side). Throws std::runtime_error.
  OtherUserConnections(uint16_t port, int count);
  // Closes them all and waits for the holder.
  ~OtherUserConnections();
  OtherUserConnections(const OtherUserConnections&) = delete;
  OtherUserConnections& operator=(const OtherUserConnections&) = delete;

  static constexpr uid_t kUid = 65534;

 private:
  void end();
  pid_t pid_ = -1;
  int input_ = -1;  // the holder's standard input: closing it lets the holder go
};

// The status line of the answer nobody gets for `request` sent to 127.0.0.1:port; "closed" when
// none came.
std::string send_as_other_user(uint16_t port, const std::string& request);

}  // namespace vesk::testing
