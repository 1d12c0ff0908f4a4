#include "server/thread_scope.hpp"

#include <cstdio>
#include <stdexcept>
#include <thread>

namespace vesk::server {

void ThreadScope::spawn(std::function<void()> body) {
  {
    std::lock_guard guard(state_->mutex);
    ++state_->running;
  }
  try {
    std::thread([state = state_, body = std::move(body)] {
      bool failed = true;
      try {
        body();
        failed = false;
      } catch (const std::exception& error) {
        std::fprintf(stderr, "vesk-server: a session thread failed: %s\n", error.what());
      } catch (...) {
        std::fprintf(stderr, "vesk-server: a session thread failed\n");
      }
      std::lock_guard guard(state->mutex);
      state->failed = state->failed || failed;
      if (--state->running == 0) state->idle.notify_all();
    }).detach();
  } catch (...) {
    std::lock_guard guard(state_->mutex);
    if (--state_->running == 0) state_->idle.notify_all();
    throw;
  }
}

void ThreadScope::wait() {
  std::unique_lock lock(state_->mutex);
  state_->idle.wait(lock, [&] { return state_->running == 0; });
  if (state_->failed) throw std::runtime_error("a scoped thread panicked");
}

}  // namespace vesk::server
