// Another local user (nobody, through setpriv) holding idle TCP connections to a loopback port:
// the neighbour that a local server must not let take its slots. Needs root.
#pragma once

#include <sys/types.h>

#include <cstdint>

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

}  // namespace vesk::testing
