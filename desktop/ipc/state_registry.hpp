// App-wide state objects, registered once at start-up and handed to commands by type.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <utility>
#include <vector>

namespace vesk::desktop::ipc {

class StateRegistry {
 public:
  StateRegistry() = default;
  StateRegistry(const StateRegistry&) = delete;
  StateRegistry& operator=(const StateRegistry&) = delete;
  ~StateRegistry() { clear(); }

  // Registers the object as the state of its type. The first registration of a type stays; a later
  // one is dropped and false is returned.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::unique_lock lock(mutex_);
    const std::type_index type(typeid(T));
    for (const auto& [t, object] : states_) {
      if (t == type) return false;
    }
    states_.emplace_back(type, std::move(state));
    return true;
  }

  // The state of type T, or null when none was registered.
  template <class T>
  std::shared_ptr<T> get() const {
    std::shared_lock lock(mutex_);
    const std::type_index type(typeid(T));
    for (const auto& [t, object] : states_) {
      if (t == type) return std::static_pointer_cast<T>(object);
    }
    return nullptr;
  }

  // Lets go of every state object, the last registered first (services registered later may lean
  // on earlier ones). Objects still held elsewhere live on with their holders.
  void clear() {
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states;
    {
      std::unique_lock lock(mutex_);
      states.swap(states_);
    }
    while (!states.empty()) states.pop_back();
  }

 private:
  mutable std::shared_mutex mutex_;
  // Few dozen entries, looked up far more often than added: a vector in registration order.
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> states_;
};

}  // namespace vesk::desktop::ipc
