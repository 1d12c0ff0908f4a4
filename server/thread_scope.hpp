// The threads of one session: each runs detached, and `wait` returns once every one of them has
// finished. An exception a body lets out is logged and ends no other thread; `wait` then fails.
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
  // Blocks until every spawned thread has returned. Throws std::runtime_error "a scoped thread
  // panicked" when any body let an exception out.
  void wait();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable idle;
    size_t running = 0;
    bool failed = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace vesk::server
