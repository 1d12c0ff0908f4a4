#include "desktop/shell/native_services.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

#include "desktop/shell/bridge.hpp"

namespace vesk::desktop::shell {
namespace json = core::json;

// Shared with the platform's completion callbacks, which may outlive a waiter.
struct NativeServices::Waits {
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;
};

namespace {

// Waits until `answer` is set or the services close; none when closed first.
template <class T>
std::optional<T> wait_for(NativeServices::Waits& waits, const std::shared_ptr<std::optional<T>>& answer) {
  std::unique_lock lock(waits.mutex);
  waits.changed.wait(lock, [&] { return answer->has_value() || waits.closed; });
  return *answer;
}

template <class T>
std::function<void(T)> settle(const std::shared_ptr<NativeServices::Waits>& waits,
                              const std::shared_ptr<std::optional<T>>& answer) {
  return [waits, answer](T value) {
    {
      std::lock_guard lock(waits->mutex);
      *answer = std::move(value);
    }
    waits->changed.notify_all();
  };
}

}  // namespace

NativeServices::NativeServices(Platform& platform) : platform_(platform), waits_(std::make_shared<Waits>()) {}

json::Value NativeServices::save_dialog(const json::Value& options) {
  {
    std::lock_guard lock(waits_->mutex);
    if (waits_->closed) return json::Value();
  }
  auto answer = std::make_shared<std::optional<json::Value>>();
  platform_.dialog_save(options, settle(waits_, answer));
  return wait_for(*waits_, answer).value_or(json::Value());
}

bool NativeServices::write_clipboard(const std::string& text) {
  {
    std::lock_guard lock(waits_->mutex);
    if (waits_->closed) return false;
  }
  auto answer = std::make_shared<std::optional<bool>>();
  platform_.write_clipboard(text, settle(waits_, answer));
  return wait_for(*waits_, answer).value_or(false);
}

void NativeServices::close() {
  {
    std::lock_guard lock(waits_->mutex);
    waits_->closed = true;
  }
  waits_->changed.notify_all();
}

}  // namespace vesk::desktop::shell
