// Typed front-end events. Each event has one payload record type and is named after it in kebab
// case (ChatGptAuthChanged is sent as "chat-gpt-auth-changed"). The registry records a payload
// type once its owner exists; sending a type that was never recorded is a programming error.
#pragma once

#include <map>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "core/json/json.hpp"
#include "desktop/ipc/app_handle.hpp"
#include "desktop/ipc/type_description.hpp"

namespace vesk::desktop::ipc {

struct EventDeclaration {
  std::string_view name;
  std::string_view payload_type;
};

// Every event the desktop program sends, in registration order.
std::span<const EventDeclaration> declared_events();

// "ChatGptAuthChanged" -> "chat-gpt-auth-changed".
std::string kebab_case(std::string_view type_name);

class EventRegistry {
 public:
  struct Entry {
    std::string name;
    std::string payload_type;
    std::type_index type;
    Describe describe;  // the payload's type for the front end's bindings
  };

  // Records Payload under the event named after its declared type name. The name must be a
  // declared event and may be recorded once only; anything else throws std::logic_error.
  template <class Payload>
  void record() {
    record(std::type_index(typeid(Payload)), json::describe<Payload>().info.name,
           &describe_type<Payload>);
  }

  // The event name of a recorded payload type; std::logic_error when it was never recorded.
  template <class Payload>
  std::string name_of() const {
    return name_of(std::type_index(typeid(Payload)));
  }

  // Recorded events in the order of the declared list.
  std::vector<Entry> entries() const;

 private:
  void record(std::type_index type, std::string_view type_name, Describe describe);
  std::string name_of(std::type_index type) const;

  mutable std::shared_mutex mutex_;
  std::map<std::type_index, Entry> by_type_;
};

// Looks the registry up in the app's state (it is mounted first thing at start-up).
EventRegistry& mounted_events(AppHandle& app);

// Sends the event of the payload's type to the front end (to the window `target` only when
// given). Returns the error text when the payload could not be written or the shell refused it;
// senders go on either way.
template <class Payload>
std::optional<std::string> emit(AppHandle& app, const Payload& payload,
                                const std::optional<std::string>& target = std::nullopt) {
  const std::string name = mounted_events(app).name_of<Payload>();
  json::Value value;
  try {
    value = json::to_value(payload);
  } catch (const json::Error& e) {
    return e.message();
  }
  return app.broadcast(name, value, target);
}

}  // namespace vesk::desktop::ipc
