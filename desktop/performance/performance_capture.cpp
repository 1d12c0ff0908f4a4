#include "desktop/performance/performance_capture.hpp"

#include "desktop/config/config_store.hpp"

namespace vesk::desktop::performance {

void PerformanceCapture::begin_recording(std::function<void()> end_session) {
  std::lock_guard lock(mutex_);
  recording_ = true;
  end_session_ = std::move(end_session);
}

bool PerformanceCapture::recording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

void stop_capture_if_disabled(PerformanceCapture& capture, const config::ConfigStore& store) {
  std::function<void()> end_session;
  {
    std::lock_guard lock(capture.mutex_);
    if (store.performance_enabled()) return;
    capture.recording_ = false;
    end_session = std::exchange(capture.end_session_, nullptr);
  }
  if (end_session) end_session();
}

}  // namespace vesk::desktop::performance
