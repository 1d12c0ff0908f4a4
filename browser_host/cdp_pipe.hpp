// The DevTools protocol over Chromium's pipes: each message one JSON text ended by a NUL byte.
// Calls are answered through callbacks, events go to one handler; both run on the thread
// "cdp-reader", in arrival order, and must not wait for another answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/json/json.hpp"

namespace vesk::browser_host {

namespace json = core::json;

struct CdpAnswer {
  bool ok = false;
  json::Value result;  // the result, or the error object when not ok
};

class CdpPipe {
 public:
  using Answered = std::function<void(const CdpAnswer&)>;
  // method, params, session id (empty for the browser's own events).
  using EventHandler =
      std::function<void(const std::string&, const json::Value&, const std::string&)>;

  CdpPipe(int to_chromium, int from_chromium);
  ~CdpPipe();
  CdpPipe(const CdpPipe&) = delete;
  CdpPipe& operator=(const CdpPipe&) = delete;

  // Starts reading; `on_end` runs once when Chromium's end of the pipe is gone.
  void start(EventHandler on_event, std::function<void()> on_end);

  // Sends one call, on `session` when it is not empty. False when the pipe is gone; `answered`
  // then never runs.
  bool call(const std::string& method, json::Value params, const std::string& session = "",
            Answered answered = nullptr);

 private:
  void read_loop();
  void dispatch(const std::string& text);

  int to_;
  int from_;
  std::mutex writer_lock_;
  uint64_t next_id_ = 1;
  std::mutex lock_;
  std::map<uint64_t, Answered> waiting_;
  EventHandler on_event_;
  std::function<void()> on_end_;
  std::thread reader_;
};

}  // namespace vesk::browser_host
