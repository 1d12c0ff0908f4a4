#include "server/thread_scope.hpp"

#include <cstdio>
#include <thread>

namespace vesk::server {

void ThreadScope::spawn(std::function<void()> body) {
  {
    std::lock_guard guard(state_->mutex);
    ++state_->running;
  }
  try {
    std::thread([state = state_, body = std::move(body)] {
      try {
        body();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "vesk-server: a session thread failed: %s\n", error.what());
      } catch (...) {
        std::fprintf(stderr, "vesk-server: a session thread failed\n");
      }
      std::lock_guard guard(state->mutex);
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
}

}  // namespace vesk::server
