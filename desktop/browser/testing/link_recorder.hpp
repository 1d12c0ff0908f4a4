// A link listener that keeps what the host sent, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "browser_protocol/messages.hpp"
#include "desktop/browser/host_link.hpp"

namespace vesk::desktop::browser::testing {

namespace protocol = browser_protocol;

// Keeps what the host sent, for the test to wait on.
class LinkRecorder : public LinkListener {
 public:
  void on_host_message(const protocol::FromHost& message) override {
    std::lock_guard guard(lock_);
    messages_.push_back(message);
    changed_.notify_all();
  }
  void on_link_closed() override {
    std::lock_guard guard(lock_);
    ++closed_;
    changed_.notify_all();
  }
  // Waits until `ready` holds over the messages and the closed count, or 30 seconds.
  template <class F>
  bool wait(F ready) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(30),
                             [&] { return ready(messages_, closed_); });
  }
  std::vector<protocol::FromHost> messages() {
    std::lock_guard guard(lock_);
    return messages_;
  }
  int closed() {
    std::lock_guard guard(lock_);
    return closed_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<protocol::FromHost> messages_;
  int closed_ = 0;
};

}  // namespace vesk::desktop::browser::testing
