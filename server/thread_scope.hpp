// The threads of one session: each runs detached, and `wait` returns once every one of them has
// finished. Nothing escapes a thread: an exception a body lets out is handed to its `on_failure`.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace vesk::server {

class ThreadScope {
 public:
  ThreadScope() : state_(std::make_shared<State>()) {}
  // Starts `body` on a new thread. Throws std::system_error when no thread can be started.
  void spawn(std::function<void()> body);
  // Blocks until every spawned thread has returned.
  void wait();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    size_t running = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vesk::server
