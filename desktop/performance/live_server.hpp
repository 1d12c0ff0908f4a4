// The live performance stream: server-sent events over HTTP/1.1 on 127.0.0.1, one port and one
// bearer token per recording. One thread ("vesk-performance-live") serves every reader with
// non-blocking sockets and poll: at most 2 streaming readers and 1 overflow slot that is answered
// 503; a request must arrive within 2 seconds and fit in 4,096 bytes, every write must finish
// within 1 second; readers get ": ready", then only the newest event, and ": keepalive" after 15
// quiet seconds. Any problem of one reader ends that reader alone.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/performance/performance_records.hpp"

namespace vesk::desktop::performance {

inline constexpr size_t kMaxLiveEventBytes = 16384;

// "event: metrics\ndata: <json>\n\n"; none when it would exceed 16,384 bytes or the JSON holds a
// line break.
std::optional<std::string> frame_live_event(std::string_view json);

// Two random version-4 UUIDs as 64 lowercase hexadecimal digits.
std::string new_live_token();

class LiveServer {
 public:
  // Binds the listener and starts the thread. Throws std::system_error when either fails.
  static std::unique_ptr<LiveServer> start();
  // Stops: every reader is disconnected without a closing event.
  ~LiveServer();
  LiveServer(const LiveServer&) = delete;
  LiveServer& operator=(const LiveServer&) = delete;

  const LiveCredentials& credentials() const { return credentials_; }
  // Replaces the latest event with this record; never waits for readers. False when the record
  // could not be framed (the previous event stays).
  bool publish(const LiveMetrics& metrics);
  // Sets the stop flag, wakes the thread and waits for it to end. Idempotent.
  void stop();

  struct Hub;

 private:
  LiveServer() = default;
  void run(int listener, std::string host, std::string token);

  LiveCredentials credentials_;
  std::shared_ptr<Hub> hub_;
  std::thread thread_;
};

}  // namespace vesk::desktop::performance
