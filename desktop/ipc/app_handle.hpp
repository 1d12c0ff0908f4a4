// The application handle that commands and services receive: the registered state objects, the
// blocking pool and the shell's broadcast of events to the front end.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/tasks/blocking_pool.hpp"
#include "desktop/ipc/state_registry.hpp"

namespace vesk::desktop::ipc {
namespace json = vesk::core::json;

// Delivers one event to the front end's windows (to `target` only when given). Returns the error
// text when the shell could not take it.
using Broadcast = std::function<std::optional<std::string>(
    std::string_view event, const json::Value& payload, const std::optional<std::string>& target)>;

class AppHandle {
 public:
  explicit AppHandle(core::tasks::BlockingPool& pool) : pool_(pool) {}
  // The application ends: the pool's tasks are ended first (they may use the state objects),
  // then the state objects go, the last registered first, while events can still be looked up.
  ~AppHandle() {
    pool_.shutdown();
    states_.clear();
  }
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  StateRegistry& states() { return states_; }
  const StateRegistry& states() const { return states_; }
  core::tasks::BlockingPool& pool() { return pool_; }

  // Set by the window layer once it serves the front end; until then events reach nobody.
  void set_broadcast(Broadcast broadcast) {
    std::lock_guard lock(mutex_);
    broadcast_ = std::move(broadcast);
  }

  std::optional<std::string> broadcast(std::string_view event, const json::Value& payload,
                                       const std::optional<std::string>& target = std::nullopt) {
    Broadcast broadcast;
    {
      std::lock_guard lock(mutex_);
      broadcast = broadcast_;
    }
    if (!broadcast) return std::nullopt;
    return broadcast(event, payload, target);
  }

 private:
  core::tasks::BlockingPool& pool_;
  StateRegistry states_;
  std::mutex mutex_;
  Broadcast broadcast_;
};

}  // namespace vesk::desktop::ipc
