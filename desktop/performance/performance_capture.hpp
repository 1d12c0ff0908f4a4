// The performance capture state: whether a recording runs, and the session that ends it.
//
// One app-wide instance, created empty before the shell is built. Its lock is always taken
// before the config store's lock, never the other way.
#pragma once

#include <functional>
#include <mutex>

namespace vesk::desktop::config {
class ConfigStore;
}

namespace vesk::desktop::performance {

class PerformanceCapture {
 public:
  PerformanceCapture() = default;
  PerformanceCapture(const PerformanceCapture&) = delete;
  PerformanceCapture& operator=(const PerformanceCapture&) = delete;

  // Marks a recording as running; `end_session` ends it, once, outside the lock.
  void begin_recording(std::function<void()> end_session);
  bool recording() const;

 private:
  friend void stop_capture_if_disabled(PerformanceCapture& capture,
                                       const config::ConfigStore& store);

  mutable std::mutex mutex_;
  bool recording_ = false;
  std::function<void()> end_session_;
};

// Ends a running recording when the settings have performance capture turned off. Takes the
// capture's lock first, asks the store, and ends the session after releasing the lock.
void stop_capture_if_disabled(PerformanceCapture& capture, const config::ConfigStore& store);

}  // namespace vesk::desktop::performance
