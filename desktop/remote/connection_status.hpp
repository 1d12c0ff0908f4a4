// A host's connection state as the front end sees it, and the cell that holds it. The cell has a
// lock of its own, taken last and never held while another lock is taken.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vesk::desktop::remote {

enum class ConnectionStatus { Connecting, Connected, Reconnecting, Offline, Unsupported };

// "connecting", "connected", "reconnecting", "offline", "unsupported".
std::string_view connection_status_name(ConnectionStatus status);

struct StatusReading {
  ConnectionStatus status = ConnectionStatus::Offline;
  std::optional<std::string> message;
};

class StatusCell {
 public:
  void set(ConnectionStatus status, std::optional<std::string> message = std::nullopt) {
    std::lock_guard guard(mutex_);
    reading_ = {status, std::move(message)};
  }
  StatusReading get() const {
    std::lock_guard guard(mutex_);
    return reading_;
  }

 private:
  mutable std::mutex mutex_;
  StatusReading reading_;
};

}  // namespace vesk::desktop::remote
